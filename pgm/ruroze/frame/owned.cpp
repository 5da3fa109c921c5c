#include "pgm/ruroze/frame/owned.h"

#include <openssl/crypto.h>

#include <exception>

#include "pgm/ruroze/frame/settings.h"

bool ruroze_track_block(const char* type_name, bool is_array, void* ptr, size_t bytes, RUROZE_MEM_RELEASE release,
                        const RUROZE_WHERE& where) {
    if (!RUROZE_SETTING_MGR::get_memory_track(false)) return false;
    RUROZE_SETTING_MGR::store_mem_ptr(type_name, is_array, ptr, where.file, where.line, release, bytes);
    return true;
}

void ruroze_untrack_block(void* ptr, bool is_array, const RUROZE_WHERE& where) {
    // With tracking off nothing is checked, but a record made while it was on goes with its block: left
    // behind, the next leak check would free the block a second time.
    if (std::uncaught_exceptions() > 0 || !RUROZE_SETTING_MGR::get_memory_track(false)) {
        RUROZE_SETTING_MGR::forget_mem_ptr(ptr);
        return;
    }
    RUROZE_SETTING_MGR::delete_mem_ptr(ptr, is_array, where.file, where.line);
}

bool ruroze_knows_block(void* ptr) {
    return ptr != nullptr && RUROZE_SETTING_MGR::knows_mem_ptr(ptr);
}

void ruroze_untrack_if_known(void* ptr, bool is_array, const RUROZE_WHERE& where) {
    if (ruroze_knows_block(ptr)) ruroze_untrack_block(ptr, is_array, where);
}

void ruroze_wipe(void* ptr, size_t bytes) {
    if (ptr != nullptr) OPENSSL_cleanse(ptr, bytes);
}
