#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ruroze/export.h"

// Kept by the library alone; a host sees them only as names.
struct RUROZE_MEM_PTR_LIST;
template <class T, bool WIPE>
class RUROZE_OWNED_ARRAY;
using RUROZE_MEM_RELEASE = void (*)(void* ptr, size_t bytes);

// The library's settings for the whole process, with the memory tracker's records. There is one
// object, made by get_mgr on first use and deleted when the library unloads (or by delete_mgr); every
// operation but the constructor and the destructor is static and reaches that object, making it if
// need be. A setting read before it is set has its default: levels 0, every mode off but assertion
// mode, message offset 0, no tracking. The settings are plain values, read by worker threads too: set
// them between operations, not while one runs.
class RUROZE_SETTING_MGR {
public:
    RUROZE_EXPORT RUROZE_SETTING_MGR();
    RUROZE_EXPORT ~RUROZE_SETTING_MGR();
    RUROZE_SETTING_MGR(const RUROZE_SETTING_MGR&) = delete;
    RUROZE_SETTING_MGR& operator=(const RUROZE_SETTING_MGR&) = delete;

    RUROZE_EXPORT static RUROZE_SETTING_MGR* get_mgr();
    RUROZE_EXPORT static void delete_mgr();

    RUROZE_EXPORT static void set_debug_level(int32_t level);
    // At least n, where is_print_enabled asks for more than n.
    RUROZE_EXPORT static bool is_debug_enable(int32_t n);
    // Returns the previous level.
    RUROZE_EXPORT static int32_t set_print_level(int32_t level);
    RUROZE_EXPORT static bool is_print_enabled(int32_t n);
    RUROZE_EXPORT static void set_unit_test(bool on);
    RUROZE_EXPORT static bool is_unit_test();
    RUROZE_EXPORT static void set_standalone_exe(bool on);
    RUROZE_EXPORT static bool is_standalone_exe();
    // Whether stand-alone mode is only lent to a job (RUROZE_STANDALONE_LISTING): a failed check
    // then reaches the caller instead of ending the process. The library's own; not exported.
    static bool is_standalone_lent();
    RUROZE_EXPORT static void set_test_assertion(bool on);
    RUROZE_EXPORT static bool get_test_assertion();
    RUROZE_EXPORT static void set_info_offset(uint32_t offset);
    RUROZE_EXPORT static uint32_t get_info_offset();
    // Adds modulo 2^32.
    RUROZE_EXPORT static void modify_info_offset(int32_t delta);
    RUROZE_EXPORT static void set_memory_track(bool on);
    // With print_address, first writes "MGR: <address>" to standard output.
    RUROZE_EXPORT static bool get_memory_track(bool print_address);
    RUROZE_EXPORT static void set_assertion(bool on);
    RUROZE_EXPORT static bool get_assertion();
    RUROZE_EXPORT static void set_assertion_error(std::string text);
    RUROZE_EXPORT static std::string get_assertion_error();

    // The memory tracker, active while set_memory_track(true) holds. The library registers what it
    // keeps right after allocating it and unregisters it right before freeing it; a host that frees
    // an array the library handed out registered unregisters it the same way (delete_mem_ptr) before
    // delete[]. With tracking on, a pointer registered twice, an unknown pointer and an array flag
    // that differs from the registration are internal errors naming both positions; with it off the
    // calls do nothing, so a host's own block keeps its record then. Tracking may be switched on or
    // off while the library's objects live: when they end, they pass over what they made before it was
    // on, and drop the record of what they registered whatever the switch says, so that no leak check
    // frees it again. type_name is the block's run-time type name, file and line the caller's.
    RUROZE_EXPORT static void store_mem_ptr(const char* type_name, bool is_array, void* ptr, const char* file,
                                            unsigned int line);
    // The library's own form, with the routine that frees the block as it was allocated; not exported.
    RUROZE_HIDDEN static void store_mem_ptr(const char* type_name, bool is_array, void* ptr, const char* file,
                                            unsigned int line, RUROZE_MEM_RELEASE release, size_t bytes);
    RUROZE_EXPORT static void delete_mem_ptr(void* ptr, bool is_array, const char* file, unsigned int line);
    // Drops a record without the tracking and array checks.
    RUROZE_EXPORT static void getrid_mem_ptr_from_list(void* ptr, const char* file, unsigned int line);
    // leak_check false, before an internal error: announces and keeps the records, which unwinding
    // unregisters and frees (or the process ends). True, the host's leak check: reports what is
    // left, oldest first, and frees each block's own storage.
    RUROZE_EXPORT static void delete_all_mem_ptr(bool leak_check);
    // Drops a record if there is one and never fails, whatever the switch says; for the library's
    // destructors that run while an error unwinds, and its releases while tracking is off. Not exported.
    RUROZE_HIDDEN static void forget_mem_ptr(void* ptr) noexcept;
    // Whether ptr is registered, whatever the switch says. Not exported.
    RUROZE_HIDDEN static bool knows_mem_ptr(void* ptr);

    // Settings that only the host's unit-test runs read; the library itself never asks for them.
    RUROZE_EXPORT static void set_unit_test_feature(std::string text);
    RUROZE_EXPORT static bool is_unit_test_feature(std::string debug_feature);
    RUROZE_EXPORT static std::vector<std::string> get_unit_test_families(
        const std::string& text, const std::vector<std::string>& SUPPORTED_FAMILIES);
    RUROZE_EXPORT static bool is_family_support_unit_test(const std::string& family,
                                                          const std::vector<std::string>& families);
    // The user base key (64 bytes) and IV (16 bytes) are held only with unit-test and stand-alone
    // mode both on, and handed out only then; they are never printed.
    RUROZE_EXPORT static void set_user_base_key(const std::string& hex_text);
    RUROZE_EXPORT static void set_user_iv(const std::string& hex_text);
    RUROZE_EXPORT static bool get_user_base_key_if_any(unsigned char*& key, uint32_t size);
    RUROZE_EXPORT static bool get_user_iv_if_any(unsigned char*& iv);

    RUROZE_EXPORT static RUROZE_SETTING_MGR* m_setting_mgr;

    static constexpr size_t USER_BASE_KEY_SIZE = 64;
    static constexpr size_t USER_IV_SIZE = 16;

private:
    static RUROZE_SETTING_MGR& mgr();
    static bool secrets_honoured();
    static void set_user_secret(RUROZE_OWNED_ARRAY<unsigned char, true>& field, size_t size,
                                const std::string& hex_text);
    // Releases the key or IV if `ptr` is one of them (wiped, freed, field emptied); the leak check
    // uses it so that the object never frees them a second time.
    bool release_held_secret(const void* ptr);
    std::string file_name_of(unsigned int file_index) const;
    unsigned int file_index_of(const char* file);

    int32_t m_debug_level = 0;
    int32_t m_print_level = 0;
    std::vector<std::string> m_unit_test_features;
    bool m_unit_test = false;
    bool m_standalone_exe = false;
    bool m_standalone_lent = false;
    bool m_test_assertion = false;
    uint32_t m_info_offset = 0;
    bool m_memory_track = false;
    bool m_assertion = true;
    std::string m_assertion_error;
    // Wiped when they go; held apart so that the type of a wiped buffer stays the library's.
    std::unique_ptr<RUROZE_OWNED_ARRAY<unsigned char, true>> m_user_base_key;
    std::unique_ptr<RUROZE_OWNED_ARRAY<unsigned char, true>> m_user_iv;
    std::unique_ptr<RUROZE_MEM_PTR_LIST> m_mem_ptr_list;
    std::vector<std::string> m_mem_file_names;
    std::vector<std::string> m_unit_test_families;

    // Failed checks on several threads may store their texts at once.
    std::mutex m_assertion_lock;
    // The records are reached from worker threads too; the index makes each call constant time.
    std::mutex m_mem_lock;
    std::unordered_map<std::string, unsigned int> m_mem_file_index;
    // How many records there are, so that the library's releases pass over the lock while none is.
    std::atomic<size_t> m_mem_record_count = 0;

    friend class RUROZE_STANDALONE_LISTING;
};
