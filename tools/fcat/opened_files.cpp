/*
 * Wraps a data storage factory so that each name opened through its storages lands in a shared
 * OpenedFiles list. The factory creates the real storage, puts a RecordingDataStorage around it
 * and hands that out. Both hold the list by reference, so it must outlive them, and its mutex lets
 * storages on several threads add to it.
 */
#include "fcat/opened_files.h"

#include <algorithm>

#include "framework/errors.h"
#include "framework/text.h"

namespace fcat {
namespace {

// Remembers the directory it was created for, because Open is given only a name.
class RecordingDataStorage final : public oqa::Object<RecordingDataStorage, oqa::IDataStorage> {
public:
    RecordingDataStorage(oqa::Ptr<oqa::IDataStorage> inner, std::u16string directory,
                         OpenedFiles& opened)
        : m_inner(std::move(inner)), m_directory(std::move(directory)), m_opened(opened) {}

    oqa::result_t Open(const char16_t* name, oqa::storage::AccessMode mode,
                       oqa::IIO** io) noexcept override try {
        // Directory u"pkg" and name u"a.xml" are recorded as "pkg/a.xml". An empty directory adds
        // no slash, which would make the path look absolute.
        std::u16string path = m_directory;
        if (!path.empty() && path.back() != u'/')
            path += u'/';
        path += name ? name : u"";
        // Recorded before the real Open, so a file that fails to open is in the list too and Last
        // can name it.
        m_opened.Add(oqa::Utf16ToUtf8Lossy(path));
        return m_inner->Open(name, mode, io);
    } catch (...) {
        // Open is noexcept, so an exception, such as a failed allocation for the path, has to
        // leave as a result code.
        return oqa::ResultFromCurrentException(nullptr);
    }

private:
    oqa::Ptr<oqa::IDataStorage> m_inner;
    std::u16string m_directory;
    OpenedFiles& m_opened;
};

}  // namespace

void OpenedFiles::Add(std::string path) {
    const std::lock_guard lock(m_mutex);
    m_paths.push_back(std::move(path));
}

std::string OpenedFiles::Last() const {
    const std::lock_guard lock(m_mutex);
    return m_paths.empty() ? std::string() : m_paths.back();
}

std::vector<std::string> OpenedFiles::All() const {
    const std::lock_guard lock(m_mutex);
    // Keeps the first occurrence of each path, so the order is that of first opening: a, b, a
    // gives a, b. Last works on the full list and would give a.
    std::vector<std::string> unique;
    for (const std::string& path : m_paths)
        if (std::find(unique.begin(), unique.end(), path) == unique.end())
            unique.push_back(path);
    return unique;
}

void OpenedFiles::Clear() {
    const std::lock_guard lock(m_mutex);
    m_paths.clear();
}

RecordingDataStorageFactory::RecordingDataStorageFactory(oqa::Ptr<oqa::IDataStorageFactory> inner,
                                                         OpenedFiles& opened)
    : m_inner(std::move(inner)), m_opened(opened) {}

oqa::result_t RecordingDataStorageFactory::CreateDataStorage(const char16_t* directory,
                                                             oqa::IDataStorage** storage) noexcept
    try {
    oqa::Ptr<oqa::IDataStorage> inner;
    const oqa::result_t code = m_inner->CreateDataStorage(directory, inner.Ref());
    if (OQA_FAILED(code))
        return code;
    // The wrapper takes over the real storage, and Detach passes the wrapper's reference to the
    // caller.
    oqa::Ptr<oqa::IDataStorage> recording = oqa::MakeObject<RecordingDataStorage>(
        std::move(inner), std::u16string(directory ? directory : u""), m_opened);
    *storage = recording.Detach();
    return oqa::sOk;
} catch (...) {
    return oqa::ResultFromCurrentException(nullptr);
}

}  // namespace fcat
