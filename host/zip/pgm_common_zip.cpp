#include "host/zip/pgm_common_zip.h"

#include <zip.h>

#include <limits>
#include <memory>

#include "host/stl/stl_string.h"

namespace {

using ARCHIVE = std::unique_ptr<zip_t, decltype(&zip_discard)>;
using MEMBER = std::unique_ptr<zip_file_t, decltype(&zip_fclose)>;
using RECORD = std::unique_ptr<PGM_COMMON_ZIP_FILE>;

std::string failure(const char* what, const std::string& zip_path, const char* reason) {
    std::string text;
    stl_sprintf(text, "Fail to %s zip file %s: %s", what, zip_path.c_str(), reason);
    return text;
}

ARCHIVE open_archive(const std::string& zip_path, int flags, std::string& error) {
    int code = 0;
    ARCHIVE archive(zip_open(zip_path.c_str(), flags, &code), zip_discard);
    if (!archive) {
        zip_error_t reason;
        zip_error_init_with_code(&reason, code);
        error = failure("open", zip_path, zip_error_strerror(&reason));
        zip_error_fini(&reason);
    }
    return archive;
}

// Reads member index into record; an error text on failure.
std::string read_member(zip_t* archive, zip_uint64_t index, const std::string& zip_path, PGM_COMMON_ZIP_FILE& record) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0) return failure("read", zip_path, zip_strerror(archive));
    if (stat.size > std::numeric_limits<uint32_t>::max()) return failure("read", zip_path, "member too large");
    MEMBER member(zip_fopen_index(archive, index, 0), zip_fclose);
    if (!member) return failure("read", zip_path, zip_strerror(archive));
    auto data = std::make_unique_for_overwrite<uint8_t[]>(stat.size + 1);
    if (zip_fread(member.get(), data.get(), stat.size) != static_cast<zip_int64_t>(stat.size)) {
        return failure("read", zip_path, zip_file_strerror(member.get()));
    }
    delete[] record.data;
    record.name = stat.name;
    record.size = static_cast<uint32_t>(stat.size);
    record.data = data.release();
    record.time = (stat.valid & ZIP_STAT_MTIME) != 0 ? static_cast<uint32_t>(stat.mtime) : 0;
    return {};
}

std::string add_member(zip_t* archive, const PGM_COMMON_ZIP_FILE& record, const std::string& zip_path, bool compress) {
    zip_source_t* source = zip_source_buffer(archive, record.data, record.size, 0);
    if (source == nullptr) return failure("write", zip_path, zip_strerror(archive));
    const zip_int64_t index = zip_file_add(archive, record.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        return failure("write", zip_path, zip_strerror(archive));
    }
    const auto method = compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0) != 0 ||
        (record.time != 0 && zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), record.time, 0) != 0)) {
        return failure("write", zip_path, zip_strerror(archive));
    }
    return {};
}

}  // namespace

std::string PGM_COMMON_ZIP::get_files(const std::string& zip_path, std::vector<PGM_COMMON_ZIP_FILE*>& files) {
    std::string error;
    const ARCHIVE archive = open_archive(zip_path, ZIP_RDONLY, error);
    if (!archive) return error;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    std::vector<RECORD> read;
    for (zip_int64_t i = 0; i < count; ++i) {
        auto record = std::make_unique<PGM_COMMON_ZIP_FILE>();
        error = read_member(archive.get(), static_cast<zip_uint64_t>(i), zip_path, *record);
        if (!error.empty()) {
            for (auto& done : read) delete[] done->data;
            delete[] record->data;
            return error;
        }
        read.push_back(std::move(record));
    }
    for (auto& record : read) files.push_back(record.release());
    return {};
}

std::string PGM_COMMON_ZIP::get_file(const std::string& zip_path, PGM_COMMON_ZIP_FILE& file) {
    std::string error;
    const ARCHIVE archive = open_archive(zip_path, ZIP_RDONLY, error);
    if (!archive) return error;
    const zip_int64_t index = zip_name_locate(archive.get(), file.name.c_str(), 0);
    if (index < 0) return failure("find a member in", zip_path, file.name.c_str());
    return read_member(archive.get(), static_cast<zip_uint64_t>(index), zip_path, file);
}

std::string PGM_COMMON_ZIP::add_files(std::vector<PGM_COMMON_ZIP_FILE*>& files, const std::string& zip_path,
                                      bool replace, bool compress) {
    std::string error;
    ARCHIVE archive = open_archive(zip_path, ZIP_CREATE | (replace ? ZIP_TRUNCATE : 0), error);
    for (size_t i = 0; archive && error.empty() && i < files.size(); ++i) {
        error = add_member(archive.get(), *files[i], zip_path, compress);
    }
    // libzip reads the sources when it writes, so the records live until the archive is closed.
    if (archive && error.empty() && zip_close(archive.get()) != 0)
        error = failure("write", zip_path, zip_strerror(archive.get()));
    if (archive && error.empty()) static_cast<void>(archive.release());
    archive.reset();
    delete_files(files);
    return error;
}

void PGM_COMMON_ZIP::delete_files(std::vector<PGM_COMMON_ZIP_FILE*>& files) {
    for (PGM_COMMON_ZIP_FILE* file : files) {
        if (file == nullptr) continue;
        delete[] file->data;
        delete file;
    }
    files.clear();
}
