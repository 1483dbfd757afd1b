/*
 * Presents a list of files as one byte stream and opens them one after another. The constructor
 * measures each file first, and those sizes drive the rest: Read compares the position in the open
 * file with its size to decide when to move on, and Seek adds the sizes up to find the file that
 * holds an offset. Read and ReadNextFile call each other until the request is met or the list
 * ends. m_currentIndex and m_currentFile change together in OpenFile; with no file open, the next
 * Read opens the file after the index.
 */
#include "package/multiple_files_reader.h"

#include <utility>

#include "framework/check.h"
#include "framework/interface_lookup.h"
#include "framework/text.h"
#include "framework/trace.h"
#include "framework/trace_origins.h"
#include "package/file_type.h"

namespace fc::storage {

namespace {

using oqa::condition::IsOk;

void TraceFailure(oqa::ITracer* tracer, int line, const char* expression, oqa::result_t rc) {
    oqa::TraceCheckFailure(tracer, origin::kMultipleFilesReader, line, expression, IsOk, rc);
}

// The service is fetched as a plain IObject under the factory's key and service id, and that
// object is then asked for the factory interface.
oqa::Ptr<oqa::IPackedIOFactory> GetPackedIOFactory(oqa::IServiceLocator* locator) {
    const oqa::Ptr<oqa::IObject> service = oqa::GetInterface<oqa::IObject>(
        locator, oqa::IPackedIOFactory::Key, oqa::IPackedIOFactory::ServiceId);
    return oqa::query_interface_cast<oqa::IPackedIOFactory>(service.Get());
}

}  // namespace

MultipleFilesReader::MultipleFilesReader(oqa::IServiceLocator* locator,
                                         oqa::IDataStorage* dataStorage,
                                         std::vector<std::u16string> files)
    : m_tracer(oqa::GetInterface<oqa::ITracer>(locator)),
      m_dataStorage(dataStorage),
      m_files(std::move(files)),
      m_packedIOFactory(GetPackedIOFactory(locator)) {
    m_sizes.reserve(m_files.size());
    // Sizes are stored in list order, so m_sizes[i] belongs to m_files[i]; Read and Seek use one
    // index for both lists.
    for (const std::u16string& file : m_files) {
        std::uint64_t size = 0;
        const oqa::result_t rc = QuerySize(file, size);
        if (rc != oqa::sOk) {
            oqa::CheckResult(rc, origin::kMultipleFilesReader,
                             origin::multiple_files_reader_line::kQuerySize,
                             "path = " + oqa::Utf16ToUtf8Lossy(file));
        }
        m_sizes.push_back(size);
    }
}

// Opens the file only to ask for its size. It works on local pointers and leaves m_currentFile
// alone, so the file is let go on return and the constructor ends with no file open.
oqa::result_t MultipleFilesReader::QuerySize(const std::u16string& filename,
                                             std::uint64_t& size) noexcept {
    io_helpers::FileType fileType = io_helpers::FileType::Unknown;
    oqa::result_t rc = io_helpers::GetFileType(filename, fileType);
    if (rc != oqa::sOk)
        return rc;

    oqa::Ptr<oqa::IIO> file;
    rc = m_dataStorage->Open(filename.c_str(), oqa::storage::AccessMode::ReadOnly, file.Ref());
    if (rc != oqa::sOk)
        return rc;
    if (fileType == io_helpers::FileType::Packed) {
        oqa::Ptr<oqa::IIO> unpacked;
        rc = m_packedIOFactory->CreateUnsqueezedIoStrict(file.Get(), unpacked.Ref());
        if (rc != oqa::sOk)
            return rc;
        // From here on the unpacked view stands in for the packed file, so GetSize gives the size
        // in the same unpacked bytes that Read later compares positions with.
        file = std::move(unpacked);
    }
    return file->GetSize(&size);
}

bool MultipleFilesReader::IsLastFile() const noexcept {
    // With no file open the index is kNoFile and kNoFile + 1 wraps to 0: an empty list
    // is at its end at once.
    return static_cast<std::uint32_t>(m_currentIndex + 1) == m_files.size();
}

// Fills the buffer from the open file and lets ReadNextFile continue in the rest of it when that
// file runs out. With files of 10 and 5 bytes, a first request for 12 takes 10 from the first file
// and 2 from the second, and reports 12. For a request above zero, sOk with *bytesRead at 0 means
// the end of the stream.
oqa::result_t MultipleFilesReader::Read(void* buffer, std::uint32_t bytesToRead,
                                        std::uint32_t* bytesRead) noexcept {
    if (!m_currentFile)
        return ReadNextFile(buffer, bytesToRead, bytesRead);

    std::uint64_t pos = 0;
    OQA_RETURN_IF_NOT_OK_AT(m_tracer.Get(), origin::kMultipleFilesReader,
                            origin::multiple_files_reader_line::kGetPosBeforeRead,
                            m_currentFile->GetPos(&pos), "m_currentFile->GetPos(pos)");
    const std::uint64_t size = m_sizes[m_currentIndex];
    // An earlier call may have taken exactly the rest of this file and returned at once because
    // its request was met; the move to the next file then happens here. An empty file, with
    // position and size both 0, is passed over the same way.
    if (pos == size) {
        if (IsLastFile()) {
            *bytesRead = 0;
            return oqa::sOk;
        }
        return ReadNextFile(buffer, bytesToRead, bytesRead);
    }

    OQA_RETURN_IF_NOT_OK_AT(m_tracer.Get(), origin::kMultipleFilesReader,
                            origin::multiple_files_reader_line::kRead,
                            m_currentFile->Read(buffer, bytesToRead, bytesRead),
                            "m_currentFile->Read(buffer, bytesToRead, bytesRead)");
    // The remainder bytesToRead - *bytesRead below is unsigned, so a count above the request would
    // wrap to a huge length.
    if (*bytesRead > bytesToRead)
        return oqa::eUnexpected;  // never write past the buffer
    if (*bytesRead == bytesToRead)
        return oqa::sOk;

    // A short read moves on to the next file only when this one is exhausted; an IO object
    // may return fewer bytes than asked before its end, and skipping ahead would lose them.
    OQA_RETURN_IF_NOT_OK_AT(m_tracer.Get(), origin::kMultipleFilesReader,
                            origin::multiple_files_reader_line::kGetPosAfterRead,
                            m_currentFile->GetPos(&pos), "m_currentFile->GetPos(pos)");
    // A read of zero bytes moves on even when the position is short of the size, because returning
    // 0 would look like the end of the whole stream.
    if (pos<size&& * bytesRead> 0)
        return oqa::sOk;

    // The next file's count is kept apart and added afterwards, since ReadNextFile overwrites its
    // output and would lose the bytes already counted.
    std::uint32_t bytesReadNext = 0;
    OQA_RETURN_IF_NOT_OK_AT(
        m_tracer.Get(), origin::kMultipleFilesReader,
        origin::multiple_files_reader_line::kReadNextFile,
        ReadNextFile(static_cast<std::uint8_t*>(buffer) + *bytesRead, bytesToRead - *bytesRead,
                     &bytesReadNext),
        "ReadNextFile(reinterpret_cast<uint8_t*>(buffer) + bytesRead, bytesToRead - "
        "bytesRead, bytesReadNext)");
    *bytesRead += bytesReadNext;
    return oqa::sOk;
}

// Opens the file after the current one and goes back to Read for the data. If that file is empty,
// Read calls here again, one nested call per file passed over.
oqa::result_t MultipleFilesReader::ReadNextFile(void* buffer, std::uint32_t bytesToRead,
                                                std::uint32_t* bytesRead) noexcept {
    if (IsLastFile()) {
        *bytesRead = 0;
        return oqa::sOk;
    }
    // With no file opened yet the index is kNoFile and the sum wraps to 0, the first file.
    const oqa::result_t rc = OpenFile(static_cast<std::uint32_t>(m_currentIndex + 1));
    if (rc != oqa::sOk)
        return rc;
    return static_cast<IReader*>(this)->Read(buffer, bytesToRead, bytesRead);
}

oqa::result_t MultipleFilesReader::OpenFile(std::uint32_t index) noexcept {
    // An open file is reused as it stands, position included. Seek may ask for the current index
    // and sets the position itself right after.
    if (index == m_currentIndex && m_currentFile)
        return oqa::sOk;
    const oqa::result_t rc = OpenByName(m_files[index]);
    // A failed open leaves no file open and the index just before the failed file (kNoFile
    // before the first), so that a retried Read opens that file again instead of handing
    // out the bytes of the files before it a second time.
    m_currentIndex = rc == oqa::sOk ? index : index - 1;
    return rc;
}

oqa::result_t MultipleFilesReader::OpenByName(const std::u16string& filename) noexcept {
    // The old file is released first, so that two are never open together and a return before the
    // new one is opened leaves no file behind.
    m_currentFile = nullptr;

    io_helpers::FileType fileType = io_helpers::FileType::Unknown;
    oqa::result_t rc = io_helpers::GetFileType(filename, fileType);
    if (rc != oqa::sOk) {
        TraceFailure(m_tracer.Get(), origin::multiple_files_reader_line::kGetFileType,
                     "io_helpers::GetFileType(filename, fileType)", rc);
        return rc;
    }

    switch (fileType) {
        case io_helpers::FileType::Xml:
            rc = m_dataStorage->Open(filename.c_str(), oqa::storage::AccessMode::ReadOnly,
                                     m_currentFile.Ref());
            if (rc != oqa::sOk) {
                TraceFailure(m_tracer.Get(), origin::multiple_files_reader_line::kOpenPlain,
                             "m_dataStorage->Open(filename.c_str(), "
                             "::storage::AccessMode::ReadOnly, m_currentFile.Ref())",
                             rc);
            }
            return rc;
        case io_helpers::FileType::Packed: {
            oqa::Ptr<oqa::IIO> squeezedFile;
            OQA_RETURN_IF_NOT_OK_AT(
                m_tracer.Get(), origin::kMultipleFilesReader,
                origin::multiple_files_reader_line::kOpenPacked,
                m_dataStorage->Open(filename.c_str(), oqa::storage::AccessMode::ReadOnly,
                                    squeezedFile.Ref()),
                "m_dataStorage->Open(filename.c_str(), "
                "::storage::AccessMode::ReadOnly, squeezedFile.Ref())");
            rc = m_packedIOFactory->CreateUnsqueezedIoStrict(squeezedFile.Get(),
                                                             m_currentFile.Ref());
            if (rc != oqa::sOk) {
                // Read takes a non-null pointer as an open file, so whatever a failed call may
                // have left in it is cleared.
                m_currentFile = nullptr;
                TraceFailure(m_tracer.Get(), origin::multiple_files_reader_line::kUnpack,
                             "m_packedIOFactory->CreateUnsqueezedIoStrict(squeezedFile, "
                             "m_currentFile.Ref())",
                             rc);
            }
            return rc;
        }
        default:
            oqa::TraceCheckFailure(m_tracer.Get(), origin::kMultipleFilesReader,
                                   origin::multiple_files_reader_line::kUnknownFileType,
                                   "oqa::eInvalidArgument", oqa::condition::Succeeded,
                                   oqa::eInvalidArgument);
            return oqa::eInvalidArgument;
    }
}

// Finds the file whose range holds the offset, opens it and seeks inside it. With sizes 10 and 5,
// offset 12 is past the first range (0 to 9), falls into the second (10 to 14) and becomes byte 2
// of the second file. An empty file has an empty range and is never chosen. An offset that is
// refused leaves the open file and its position as they were.
oqa::result_t MultipleFilesReader::Seek(std::uint64_t offset) noexcept {
    std::uint64_t fileStart = 0;
    for (std::uint32_t i = 0; i < m_files.size(); ++i) {
        const std::uint64_t fileEnd = fileStart + m_sizes[i];
        if (offset >= fileStart && offset < fileEnd) {
            OQA_RETURN_IF_NOT_OK_AT(m_tracer.Get(), origin::kMultipleFilesReader,
                                    origin::multiple_files_reader_line::kOpenFile, OpenFile(i),
                                    "OpenFile(i)");
            OQA_RETURN_IF_NOT_OK_AT(
                m_tracer.Get(), origin::kMultipleFilesReader,
                origin::multiple_files_reader_line::kSeek,
                m_currentFile->Seek(oqa::storage::SeekOrigin::Begin,
                                    static_cast<std::int64_t>(offset - fileStart), nullptr),
                "seekCode");
            return oqa::sOk;
        }
        fileStart = fileEnd;
    }
    // fileStart has grown to the sum of all sizes by now. With 15 bytes in total, offset 15 ends
    // up here, as does every offset into an empty list.
    oqa::TraceRecord(m_tracer.Get(), oqa::trace_level::Error)
        << "Your offset " << offset << " is out of stream size " << fileStart;
    return oqa::eUnspecified;
}

}  // namespace fc::storage
