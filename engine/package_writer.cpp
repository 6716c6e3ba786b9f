#include "engine/package_writer.h"

#include "engine/error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace tallowin::engine {

namespace {

// zlib's own default. The zip library's default is the slowest level, 9,
// which takes about six times as long on sheet XML for 1% less size.
constexpr zip_uint32_t kDeflateLevel = 6;

std::string reasonFor(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case EACCES:
    case EPERM:
    case EROFS:
        return "permission denied";
    case ENOENT:
    case ENOTDIR:
        return "the folder does not exist";
    case ECANCELED:
        return "the save was cancelled";
    default:
        return std::strerror(error);
    }
}

[[noreturn]] void fail(int error, const std::string& target) {
    throw WriteError(error, "cannot save \"" + target + "\": " + reasonFor(error));
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new, empty file beside the target under a name no one else uses. Its mode
// is what a new file gets here (0666 less the umask), which the output keeps
// unless it replaces a file with a mode of its own.
struct TempFile {
    std::string path;
    mode_t mode = 0;
};

TempFile createTempFile(const std::string& target) {
    const std::string folder = folderOf(target);
    const std::string name = target.substr(target.rfind('/') + 1);
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
        TempFile temp{folder + "/." + name + "." + suffix + ".tmp"};
        const int fd = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            fail(errno, target);
        }
        struct stat info {};
        ::fstat(fd, &info);
        temp.mode = info.st_mode & 07777;
        ::close(fd);
        return temp;
    }
    fail(EEXIST, target);
}

// Flushes a file or folder to disk.
int syncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

int cancelRequested(zip*, void* flag) {
    return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// The errno behind a libzip failure, or EIO when libzip names none.
int systemErrorOf(zip_error_t* error) {
    if (zip_error_code_zip(error) == ZIP_ER_CANCELLED)
        return ECANCELED;
    if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0)
        return zip_error_code_system(error);
    return EIO;
}

// Fills the new archive: every source entry in order, raw or replaced, then
// the replaced entries the source does not have.
void addEntries(zip* source, zip* output, const ReplacedEntries& replaced, const std::string& target,
                const std::atomic<bool>* cancel) {
    auto check = [&](bool ok) {
        if (!ok)
            throw WriteError(systemErrorOf(zip_get_error(output)),
                             "cannot save \"" + target + "\": " + zip_strerror(output));
    };
    auto addBuffer = [&](const char* name, const std::string& bytes) {
        zip_source_t* data = zip_source_buffer(output, bytes.data(), bytes.size(), 0);
        check(data != nullptr);
        const zip_int64_t index = zip_file_add(output, name, data, ZIP_FL_ENC_GUESS);
        if (index < 0)
            zip_source_free(data);
        check(index >= 0);
        check(zip_set_file_compression(output, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                       kDeflateLevel) == 0);
        return static_cast<zip_uint64_t>(index);
    };

    std::set<std::string_view> written;
    const zip_int64_t count = zip_get_num_entries(source, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (cancel && cancel->load())
            fail(ECANCELED, target);
        const auto entry = static_cast<zip_uint64_t>(i);
        const char* name = zip_get_name(source, entry, ZIP_FL_ENC_RAW);
        if (!name)
            throw WriteError(EIO, "cannot save \"" + target + "\": the source package is damaged");
        zip_uint64_t index;
        if (const auto found = replaced.find(std::string_view(name)); found != replaced.end()) {
            index = addBuffer(name, found->second);
            written.insert(found->first);
            // The part keeps its time stamp, so that the same workbook and
            // the same fills always give the same bytes.
            zip_stat_t stat;
            if (zip_stat_index(source, entry, 0, &stat) == 0 && (stat.valid & ZIP_STAT_MTIME))
                check(zip_file_set_mtime(output, index, stat.mtime, 0) == 0);
        } else {
            // The zip library cannot copy an encrypted entry without its
            // password; it would fail only when the archive is written.
            zip_stat_t stat;
            if (zip_stat_index(source, entry, 0, &stat) != 0)
                zip_stat_init(&stat);
            if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
                throw Error(ErrorCode::PasswordProtected, "the workbook is password-protected");
            zip_source_t* raw = zip_source_zip(output, source, entry, ZIP_FL_COMPRESSED, 0, -1);
            check(raw != nullptr);
            const zip_int64_t added = zip_file_add(output, name, raw, ZIP_FL_ENC_GUESS);
            if (added < 0)
                zip_source_free(raw);
            check(added >= 0);
            index = static_cast<zip_uint64_t>(added);
            // The zip library recompresses raw data whose method differs from
            // the entry's, and its default method is deflate: a stored entry
            // must stay stored. Methods it cannot write are copied as they are.
            if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_DEFLATE &&
                zip_compression_method_supported(stat.comp_method, 1))
                check(zip_set_file_compression(output, index, stat.comp_method, 0) == 0);
        }
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(source, entry, 0, &system, &attributes) == 0)
            check(zip_file_set_external_attributes(output, index, 0, system, attributes) == 0);
        zip_uint32_t commentLength = 0;
        const char* comment = zip_file_get_comment(source, entry, &commentLength, ZIP_FL_ENC_RAW);
        if (comment && commentLength > 0)
            check(zip_file_set_comment(output, index, comment, static_cast<zip_uint16_t>(commentLength), 0) ==
                  0);
    }
    // New parts take the time stamp of the package's first entry, for the
    // same reason.
    zip_stat_t first;
    const bool firstStamped =
        count > 0 && zip_stat_index(source, 0, 0, &first) == 0 && (first.valid & ZIP_STAT_MTIME);
    for (const auto& [name, bytes] : replaced)
        if (!written.contains(name)) {
            const zip_uint64_t index = addBuffer(name.c_str(), bytes);
            if (firstStamped)
                check(zip_file_set_mtime(output, index, first.mtime, 0) == 0);
        }

    int archiveCommentLength = 0;
    const char* archiveComment = zip_get_archive_comment(source, &archiveCommentLength, ZIP_FL_ENC_RAW);
    if (archiveComment && archiveCommentLength > 0)
        check(zip_set_archive_comment(output, archiveComment,
                                      static_cast<zip_uint16_t>(archiveCommentLength)) == 0);
}

} // namespace

void writePackage(zip* source, const ReplacedEntries& replaced, const std::string& targetPath,
                  const std::atomic<bool>* cancel) {
    if (cancel && cancel->load())
        fail(ECANCELED, targetPath);
    const TempFile temp = createTempFile(targetPath);
    auto discard = [&](int error, const std::string& message) {
        ::unlink(temp.path.c_str());
        throw WriteError(error, message);
    };

    int openError = 0;
    zip* output = zip_open(temp.path.c_str(), ZIP_TRUNCATE, &openError);
    if (!output) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        const int system = systemErrorOf(&error);
        zip_error_fini(&error);
        discard(system, "cannot save \"" + targetPath + "\": " + reasonFor(system));
    }
    if (cancel)
        zip_register_cancel_callback_with_state(output, cancelRequested, nullptr,
                                                const_cast<std::atomic<bool>*>(cancel));
    try {
        addEntries(source, output, replaced, targetPath, cancel);
    } catch (const WriteError& error) {
        zip_discard(output);
        discard(error.systemError(), error.what());
    } catch (const Error&) {
        zip_discard(output);
        ::unlink(temp.path.c_str());
        throw;
    }
    // libzip writes the archive to a file of its own beside the temporary
    // file and renames it over that on success; on failure it removes it.
    if (zip_close(output) != 0) {
        // Entries are read from the source only now, so a damaged one shows
        // here; it is the workbook's fault, not the target's.
        const int zipError = zip_error_code_zip(zip_get_error(output));
        // (An entry whose local header lies beyond the end of the file gives
        // ZIP_ER_INVAL, one whose data does ZIP_ER_EOF.)
        if (zipError == ZIP_ER_CRC || zipError == ZIP_ER_ZLIB || zipError == ZIP_ER_INCONS ||
            zipError == ZIP_ER_INVAL || zipError == ZIP_ER_EOF) {
            const std::string detail = zip_strerror(output);
            zip_discard(output);
            ::unlink(temp.path.c_str());
            throw Error(ErrorCode::Damaged, "a part of the workbook is damaged (" + detail + ")");
        }
        const int system = systemErrorOf(zip_get_error(output));
        const std::string detail = system == EIO ? std::string(zip_strerror(output)) : reasonFor(system);
        zip_discard(output);
        discard(system, "cannot save \"" + targetPath + "\": " + detail);
    }

    struct stat existing {};
    const mode_t mode = ::stat(targetPath.c_str(), &existing) == 0 ? existing.st_mode & 07777 : temp.mode;
    int error = ::chmod(temp.path.c_str(), mode) == 0 ? 0 : errno;
    if (error == 0)
        error = syncPath(temp.path, O_RDONLY);
    if (error != 0)
        discard(error, "cannot save \"" + targetPath + "\": " + reasonFor(error));
    if (::rename(temp.path.c_str(), targetPath.c_str()) != 0) {
        error = errno;
        discard(error, "cannot save \"" + targetPath + "\": " +
                           (error == EISDIR ? std::string("a folder has that name") : reasonFor(error)));
    }
    // The rename is durable once the folder's entry is on disk; the output is
    // complete either way, so a failure here is not reported.
    syncPath(folderOf(targetPath), O_RDONLY | O_DIRECTORY);
}

void writeFileReplacing(const std::string& targetPath, std::string_view bytes,
                        const std::atomic<bool>* cancel) {
    const TempFile temp = createTempFile(targetPath);
    const auto discard = [&](int error) {
        ::unlink(temp.path.c_str());
        fail(error, targetPath);
    };
    const int fd = ::open(temp.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        discard(errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
        if (cancel && cancel->load()) {
            ::close(fd);
            discard(ECANCELED);
        }
        const ssize_t step =
            ::write(fd, bytes.data() + written, std::min<std::size_t>(bytes.size() - written, 1 << 20));
        if (step < 0 && errno == EINTR)
            continue;
        if (step < 0) {
            const int error = errno;
            ::close(fd);
            discard(error);
        }
        written += static_cast<std::size_t>(step);
    }
    struct stat existing {};
    const mode_t mode = ::stat(targetPath.c_str(), &existing) == 0 ? existing.st_mode & 07777 : temp.mode;
    int error = ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && cancel && cancel->load())
        error = ECANCELED;
    if (error == 0 && ::rename(temp.path.c_str(), targetPath.c_str()) != 0)
        error = errno;
    if (error != 0)
        discard(error);
    syncPath(folderOf(targetPath), O_RDONLY | O_DIRECTORY);
}

} // namespace tallowin::engine
