#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "ui/kit/view.h"
#include "ui/library/media_records.h"

namespace kavrel {

struct AppContext;
class LanguageContext;

// The page "library": the signed-in user's entries as a grid of cards, narrowed by status, type and genre, with
// a card size kept on the device. Created afresh each time it is shown.
class LibraryView final : public kit::View {
public:
    using SelectEntry = std::function<void(const LibraryEntry&)>;

    static constexpr const char* kGridSizeKey = "kavrel.libraryGridSize";
    static constexpr int kDefaultGridSize = 5;

    LibraryView(AppContext& context, SelectEntry onSelectEntry);

    kit::Node render() override;

    // The column count a stored text stands for: 2 to 8, else 5.
    static int gridSizeFrom(const std::optional<std::string>& stored);

    int gridSize() const { return m_gridSize; }

private:
    void mounted() override;
    void load();
    void chooseStatus(const std::string& status);
    void chooseType(const std::string& type);
    void chooseGenre(const std::string& genre);
    void setGridSize(const std::string& text);
    bool anyFilter() const { return !m_status.empty() || !m_type.empty() || !m_genre.empty(); }

    kit::Node renderFilters();
    kit::Node renderContent();

    AppContext& m_context;
    SelectEntry m_onSelectEntry;

    std::optional<std::vector<LibraryEntry>> m_entries;
    std::optional<std::string> m_error;
    std::string m_status = "WATCHING";
    std::string m_type;
    std::string m_genre;
    std::vector<Genre> m_genres;
    int m_gridSize = kDefaultGridSize;
    // Numbers the library requests; only the answer to the latest one is shown.
    std::uint64_t m_requestNumber = 0;
};

// The filter rows the library and the search share.
struct FilterButton {
    std::string_view value;  // "" for no filter
    std::string_view labelKey;
};
std::span<const FilterButton> statusFilterButtons();
std::span<const FilterButton> typeFilterButtons();

// A row of filter pills; the one equal to `selected` is highlighted. Clicks go to handler `handler` with the
// button's value as key ("all" for the empty value).
kit::Node filterRow(const std::string& id, std::span<const FilterButton> buttons, const std::string& selected,
    const LanguageContext& language, const std::string& handler, std::function<void(const std::string&)> choose);
// The genre drop-down, or nothing when the genre list is empty.
std::optional<kit::Node> genreSelect(const std::string& id, const std::vector<Genre>& genres,
    const std::string& selected, const LanguageContext& language, std::function<void(const std::string&)> choose);

}
