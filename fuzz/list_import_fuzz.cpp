// libFuzzer target of the readers of imported watch lists. Besides crashes and sanitizer reports it stops on
// entries that break the readers' promises (a title, a library status, a rating from 1 to 10, at most
// kMaxImportEntries) and on entries that Kavrel's JSON export or the CSV writer do not give back unchanged.

#include "common/text_rules.h"
#include "server/common/watch_status.h"
#include "server/listimport/list_readers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using kavrel::server::ImportedEntry;
using kavrel::server::ImportedList;

void requireSameEntries(const ImportedList& read, std::vector<ImportedEntry> expected, bool compareLines) {
    const auto* entries = std::get_if<std::vector<ImportedEntry>>(&read);
    if (!entries || entries->size() != expected.size())
        std::abort();
    for (std::size_t index = 0; index < expected.size(); ++index) {
        if (!compareLines)
            expected[index].line = (*entries)[index].line;
        if ((*entries)[index] != expected[index])
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto read = kavrel::server::readImportedList(input);
    if (const auto* refusal = std::get_if<kavrel::server::ImportRefusal>(&read)) {
        if (refusal->message.empty() || !kavrel::isValidUtf8(refusal->message))
            std::abort();
        return 0;
    }
    auto entries = std::get<std::vector<ImportedEntry>>(read);
    if (entries.size() > kavrel::server::kMaxImportEntries)
        std::abort();
    for (const auto& entry : entries)
        if (entry.title.empty() || !kavrel::server::isWatchStatus(entry.status)
            || (entry.rating && (*entry.rating < 1 || *entry.rating > 10)))
            std::abort();

    for (std::size_t index = 0; index < entries.size(); ++index)
        entries[index].line = index + 1;
    requireSameEntries(kavrel::server::readKavrelJson(kavrel::server::writeKavrelJson(entries)), entries, true);
    requireSameEntries(kavrel::server::readCsvList(kavrel::server::writeCsvList(entries)), entries, false);
    return 0;
}
