#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "ui/kit/node.h"

namespace kavrel {

struct PublicUser;

// The pieces every page draws the same way. Each takes the element id a test or the page finds it by.

// The page's main heading.
kit::Node pageHeading(std::string text, std::string id = {});

// The view's one error line: a box in the danger colour, under the heading.
kit::Node errorLine(std::string id, std::string message);
// The same when there is an error, else nothing.
std::optional<kit::Node> errorLine(std::string id, const std::optional<std::string>& message);

// The first of several failures that report into one error line, in the order given; none when none failed.
const std::optional<std::string>& firstError(std::initializer_list<const std::optional<std::string>*> errors);

// The pulsing line of a list or page that is loading.
kit::Node loadingLine(std::string id, std::string text);

// The note of an empty list.
kit::Node emptyNote(std::string id, std::string text);

// The box of a page or section with nothing to show, with an optional hint under the text; with a hint, the
// text is the paragraph `id`-text.
kit::Node emptyBox(std::string id, std::string text, std::optional<std::string> hint = std::nullopt);

// A one-field search form: the text field and its busy button. The ids are the ones a test or the page finds the
// form, the field and the button by.
struct SearchForm {
    std::string formId;
    std::string inputId;
    std::string submitId;
    std::string field = "q";  // the field's name in the submitted form
    std::string placeholder;
    std::string submitText;
    std::string busyText;
    bool searching = false;
    bool autofocus = true;
};
// The form's handlers keep `query` as typed ("query") and, on "search", take the submitted field into `query`
// and call `search`. `query` must live as long as the view that draws the form.
kit::Node searchForm(SearchForm form, std::string& query, std::function<void()> search);

// A submit button that is disabled while its request is under way and then shows `busyText`, which ends in
// "..." ("..." alone when empty). `extraDisabled` disables it also when not busy (an empty field, say).
kit::Node busyButton(std::string id, bool busy, std::string text, std::string busyText = {},
    bool extraDisabled = false);

// A success mark: "✓ " and the text, in the success colour.
kit::Node successMark(std::string id, std::string_view text);

// The sizes a user's picture is drawn at, in pixels.
enum class AvatarSize { Chip = 24, Row = 40, List = 48, Profile = 80 };

// The round picture of a user: the avatar image (through the service origin) cropped to fill when the profile
// has an avatar address, otherwise the first character of the user name in upper case.
kit::Node userAvatar(const PublicUser& user, AvatarSize size, const std::string& origin);

// The first character (a whole UTF-8 sequence) of a text, for the cover placeholder; "" for an empty text.
std::string firstCharacter(std::string_view text);
// The first character of `text` in upper case, in any script; "" for an empty text.
std::string initialLetter(std::string_view text);

}
