#pragma once
// A read-only stream over an ordered list of files of one data storage, read back to back as
// if they were one file. Packed (".xms") files are unpacked on the fly through the host's
// packed-IO factory. At most one file is open at a time; nothing is loaded whole.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/object_model.h"
#include "oqa/data_storage.h"
#include "oqa/service_locator.h"
#include "oqa/tracer.h"
#include "package/reader.h"

namespace fc::storage {

class MultipleFilesReader final : public oqa::Object<MultipleFilesReader, IReader> {
public:
    // Takes the tracer and the packed-IO factory from the locator (a missing one throws the
    // interface-lookup exception) and queries the size of every file, in order. The first
    // failing query throws CheckResultFailedException described "path = <name>". No file
    // stays open afterwards.
    MultipleFilesReader(oqa::IServiceLocator* locator, oqa::IDataStorage* dataStorage,
                        std::vector<std::u16string> files);

    oqa::result_t Read(void* buffer, std::uint32_t bytesToRead,
                       std::uint32_t* bytesRead) noexcept override;
    oqa::result_t Seek(std::uint64_t offset) noexcept override;

    // The readable (unpacked) size of each file, in list order.
    const std::vector<std::uint64_t>& Sizes() const noexcept { return m_sizes; }

private:
    static constexpr std::uint32_t kNoFile = 0xFFFFFFFF;

    oqa::result_t ReadNextFile(void* buffer, std::uint32_t bytesToRead,
                               std::uint32_t* bytesRead) noexcept;
    oqa::result_t OpenFile(std::uint32_t index) noexcept;
    oqa::result_t OpenByName(const std::u16string& filename) noexcept;
    oqa::result_t QuerySize(const std::u16string& filename, std::uint64_t& size) noexcept;
    bool IsLastFile() const noexcept;

    oqa::Ptr<oqa::ITracer> m_tracer;
    oqa::Ptr<oqa::IDataStorage> m_dataStorage;
    std::vector<std::u16string> m_files;
    std::vector<std::uint64_t> m_sizes;
    std::uint32_t m_currentIndex = kNoFile;
    oqa::Ptr<oqa::IPackedIOFactory> m_packedIOFactory;
    oqa::Ptr<oqa::IIO> m_currentFile;
};

}  // namespace fc::storage
