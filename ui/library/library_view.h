#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/catalog/media_records.h"
#include "ui/core/app_view.h"

namespace kavrel {

// The page "library": the signed-in user's entries as a grid of cards, narrowed by status, type and genre, with
// a card size kept on the device. Created afresh each time it is shown.
class LibraryView final : public AppView {
public:
    using SelectEntry = std::function<void(const LibraryEntry&)>;

    static constexpr const char* kGridSizeKey = "kavrel.libraryGridSize";
    static constexpr int kDefaultGridSize = 5;
    // Cards drawn at first (enough for a screenful at every card size), and how many more each time the end of
    // the drawn ones comes near the screen.
    static constexpr std::size_t kFirstCards = 48;
    static constexpr std::size_t kMoreCards = 96;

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
    void select(const std::string& entryId);
    bool anyFilter() const { return !m_status.empty() || !m_type.empty() || !m_genre.empty(); }

    kit::Node renderHeading();
    kit::Node renderFilters();
    kit::Node renderContent();

    SelectEntry m_onSelectEntry;
    Loadable<std::vector<LibraryEntry>> m_entries;
    std::string m_status = "WATCHING";
    std::string m_type;
    std::string m_genre;
    Loadable<std::vector<Genre>> m_genres;  // the genre selector waits for them
    int m_gridSize = kDefaultGridSize;
    std::size_t m_drawnCards = kFirstCards;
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
