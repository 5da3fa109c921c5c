// A main section is built batch by batch: the data reading puts a run of elements' sector data into
// the generator's blocks, the generator processes them (on worker threads when the run has several),
// the groups collect their streams, and the batch is emitted. The blocks' data is then detached and
// the database forgets its sector history, so that the next batch may address the same sectors.

#include <algorithm>
#include <utility>

#include "host/stl/stl_string.h"
#include "host/thread/pgm_common_thread.h"
#include "pgm/ruroze/assembler/block_records.h"
#include "pgm/ruroze/assembler/emission_support.h"
#include "pgm/ruroze/assembler/group_blocks.h"
#include "pgm/ruroze/frame/check.h"

namespace {

constexpr uint32_t COLLECT_POLL_MS = 50;

// Golden-data dumps made so far in this process; the first goes to the named folder itself.
uint32_t dump_index = 0;

// The batch's groups, deleted last first when the batch ends or fails.
struct GROUPS {
    std::vector<FBGEN_IMBLOCK_GROUP*> list;
    GROUPS() = default;
    GROUPS(const GROUPS&) = delete;
    GROUPS& operator=(const GROUPS&) = delete;
    ~GROUPS() {
        while (!list.empty()) {
            delete list.back();
            list.pop_back();
        }
    }
};

// Start-up records that no block took over.
struct STARTUP_RECORDS {
    std::vector<RUROZE_DATA> list;
    STARTUP_RECORDS() = default;
    STARTUP_RECORDS(const STARTUP_RECORDS&) = delete;
    STARTUP_RECORDS& operator=(const STARTUP_RECORDS&) = delete;
    ~STARTUP_RECORDS() {
        for (auto& record : list) emission_free_data(record.data);
    }
};

// What the worker of one group does: collect its streams and, when blocks are given, cut them into
// their data blocks and, unless they are still to be read, let the streams go.
struct COLLECT_JOB {
    FBGEN_IMBLOCK_GROUP* group;
    RUROZE_GROUP_BLOCKS* blocks;
    bool release;
};

void* collect_and_cut(void* job) {
    const auto& j = *static_cast<COLLECT_JOB*>(job);
    ruroze_tolven_collect_data(j.group);
    if (j.blocks == nullptr) return nullptr;
    // A group without data is refused by its emission, not here.
    const RUROZE_GROUP_STREAMS streams = ruroze_group_streams(*j.group);
    if (streams.empty()) return nullptr;
    ruroze_cut_group_blocks(*j.group, streams, *j.blocks);
    if (j.release) j.group->release_data();
    return nullptr;
}

// Collects every group's data, one collecting thread a group, at most thread_count at once. The
// threads are all joined before this returns, also when one of them failed. There are slots for the
// groups alone, however many threads were asked.
void collect_threaded(const std::vector<FBGEN_IMBLOCK_GROUP*>& groups, uint32_t thread_count,
                      RUROZE_BATCH_BLOCKS& blocks, bool release) {
    const auto slot_count = static_cast<uint32_t>(std::min<size_t>(thread_count, groups.size()));
    struct SLOTS {
        THR_THREAD_ID* ids;
        uint32_t count;
        ~SLOTS() {
            if (ids == nullptr) return;
            try {
                PGM_COMMON_THREAD::wait_and_terminate_threads(ids, count, true);
            } catch (...) {
                // The failure that is already unwinding is the one reported.
            }
        }
    };
    std::vector<COLLECT_JOB> jobs;
    for (size_t i = 0; i < groups.size(); ++i) jobs.push_back({groups[i], &blocks.slot(i), release});
    SLOTS slots{PGM_COMMON_THREAD::create_threads(slot_count), slot_count};
    for (COLLECT_JOB& job : jobs) {
        const uint32_t active = PGM_COMMON_THREAD::get_active_thread(slots.ids, slot_count, COLLECT_POLL_MS);
        RUROZE_CHECK(active < slot_count && slots.ids[active] == 0, "threads[active] == 0");
        slots.ids[active] = thr_thread_create(collect_and_cut, &job, 0);
        RUROZE_CHECK(slots.ids[active] != 0, "threads[active] != 0");
    }
    PGM_COMMON_THREAD::wait_and_terminate_threads(std::exchange(slots.ids, nullptr), slot_count, true);
}

// Lends the assembler a batch's cut blocks while the batch is emitted.
struct LENT_BLOCKS {
    RUROZE_FAMILY_VAR1& assembler;
    LENT_BLOCKS(RUROZE_FAMILY_VAR1& a, RUROZE_BATCH_BLOCKS& blocks) : assembler(a) { a.m_batch_blocks = &blocks; }
    LENT_BLOCKS(const LENT_BLOCKS&) = delete;
    LENT_BLOCKS& operator=(const LENT_BLOCKS&) = delete;
    ~LENT_BLOCKS() { assembler.m_batch_blocks = nullptr; }
};

bool is_batch_bound_section(const std::string& name) {
    return name == "IO" || name == "HPIO" || name == "DCIO" || name == "CORE";
}

// The batches of one section, from cur to end.
void build_batches(RUROZE_FAMILY_VAR1& a, bool is_fw, PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen,
                   PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings, RUROZE_ELEMENT_ITERATOR& cur,
                   RUROZE_ELEMENT_ITERATOR& end) {
    const uint32_t thread_count = a.m_argument->thread_count;
    RUROZE_ELEMENT_ITERATOR start_child = cur;
    PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings_in_force = settings;
    while (cur != end) {
        a.m_tracker->data_flags = 0;
        bool restart = false;
        GROUPS groups;
        groups.list = a.read_data_xml(start_child, end, fbgen, settings_in_force, restart);
        // A batch that took no element would be read again for ever.
        RUROZE_CHECK(start_child != cur, "A batch must hold at least one element");

        emission_info(0, "Do all blocks ...");
        if (thread_count > 1) {
            a.m_fbgen_thread_mgr.execute(thread_count);
            a.m_generator->complete_threaded_blocks();
        }
        a.m_generator->process_all_blocks();
        a.m_fbgen_thread_mgr.check_thread_is_done();

        // Declared before the groups' emission and after the groups, so that blocks nobody took go first.
        RUROZE_BATCH_BLOCKS cut_blocks(groups.list);
        if (!groups.list.empty()) {
            emission_info(0, "Collecting all groups data ...");
            if (thread_count > 1) {
                collect_threaded(groups.list, thread_count, cut_blocks, !emission_dumps_golden(settings_in_force));
            } else {
                for (FBGEN_IMBLOCK_GROUP* group : groups.list) group->collect_data(false);
            }
        }
        const LENT_BLOCKS lent(a, cut_blocks);

        std::vector<FBGEN_IMBLOCK_GROUP*> batch_groups = groups.list;
        std::vector<PGM_RUROZE_FIRMWARE_HASH> no_firmware_hashes;
        STARTUP_RECORDS cram_startup;
        if (!is_fw) {
            RUROZE_CHECK(settings_in_force != nullptr, "settings != NULL");
            cram_startup.list = a.create_cram_startup(cur, start_child, settings_in_force->attribute.group_descriptor);
        }
        a.fillup_bitstream(cur, start_child, fbgen, batch_groups, settings_in_force, no_firmware_hashes,
                           cram_startup.list);

        while (!groups.list.empty()) {
            delete groups.list.back();
            groups.list.pop_back();
        }

        if (!M_RUROZE_BLOCKS.empty()) {
            if (!is_fw && emission_dumps_golden(settings_in_force)) {
                const std::string& golden = settings_in_force->attribute.dump_golden;
                std::string folder = golden;
                if (dump_index == 0) {
                    emission_info(0, "Dumping golden data ...");
                } else {
                    stl_sprintf(folder, "%s/%d/", golden.c_str(), static_cast<int>(dump_index));
                    emission_warning("Dumping golden data at folder %s ...", folder.c_str());
                }
                a.m_generator->dump_golden_data(folder);
                ++dump_index;
            }
            ruroze_clear_block_records();
            a.m_generator->finish_block_reset();
        }

        RUROZE_CHECK(!is_batch_bound_section(a.m_tracker->bitstream_type_name) || restart || start_child == end,
                     "restart || start_child == end_child");
        a.m_generator->end_batch();
        a.m_database->reset_history_info();
    }
}

}  // namespace

void RUROZE_FAMILY_VAR1::create_section_bitstream(bool is_fw, PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen,
                                                  PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings,
                                                  RUROZE_ELEMENT_ITERATOR& cur, RUROZE_ELEMENT_ITERATOR& end) {
    if (cur == end) return;
    RUROZE_CHECK(m_tracker != nullptr && m_generator != nullptr && m_database != nullptr && m_argument != nullptr,
                 "m_tracker != NULL && m_generator != NULL && m_database != NULL && m_argument != NULL");
    try {
        build_batches(*this, is_fw, fbgen, settings, cur, end);
    } catch (...) {
        // A batch that failed while reading leaves its blocks queued; they are run now, so that the
        // next section or generation finds the queue empty.
        if (m_fbgen_thread_mgr.pending() > 0) {
            try {
                m_fbgen_thread_mgr.execute(1);
            } catch (...) {
                // The first failure is the one reported.
            }
        }
        throw;
    }
}
