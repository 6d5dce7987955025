#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/core/app_view.h"

namespace kavrel {

struct PatchNoteEntry {
    std::string_view version;
    std::string_view date;
    std::string_view titleKey;
    std::vector<std::string_view> notes;  // English in every language
};

// The program's releases, newest first.
std::span<const PatchNoteEntry> patchNotes();

// The releases as collapsible cards; the newest is open at first, at most one is open at a time.
class PatchNotesView final : public AppView {
public:
    explicit PatchNotesView(AppContext& context);
    kit::Node render() override;

    const std::optional<std::string>& openVersion() const { return m_open; }

private:
    void toggle(const std::string& version);

    std::optional<std::string> m_open;
};

}
