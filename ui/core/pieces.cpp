/*
 * Builds the small nodes that views share and reduces user names to one letter for avatars.
 * busyButton also serves searchForm, and userAvatar gets its letter through initialLetter, which
 * relies on firstCharacter. The nodes are built from the arguments alone, except that the search
 * form's handlers write back into a string the caller owns.
 */
#include "ui/core/pieces.h"

#include <glib.h>

#include <algorithm>

#include "ui/core/public_user.h"
#include "ui/service/service_origin.h"

namespace kavrel {

using namespace kit;

Node pageHeading(std::string text, std::string id) {
    auto heading = h1().cls("page-title");
    if (!id.empty())
        heading.id(std::move(id));
    return std::move(heading).text(std::move(text));
}

Node errorLine(std::string id, std::string message) {
    return div().id(std::move(id)).cls("error-box").attr("role", "alert").text(std::move(message));
}

std::optional<Node> errorLine(std::string id, const std::optional<std::string>& message) {
    if (!message)
        return std::nullopt;
    return errorLine(std::move(id), *message);
}

const std::optional<std::string>& firstError(std::initializer_list<const std::optional<std::string>*> errors) {
    // Static because a reference is returned: without an error it is this lasting empty value,
    // otherwise the caller's own optional, which must outlive its use. None of the pointers may be
    // null.
    static const std::optional<std::string> kNone;
    for (const auto* error : errors) {
        if (*error)
            return *error;
    }
    return kNone;
}

Node loadingLine(std::string id, std::string text) {
    return p().id(std::move(id)).cls("muted pulse").text(std::move(text));
}

Node emptyNote(std::string id, std::string text) { return p().id(std::move(id)).cls("muted").text(std::move(text)); }

Node emptyBox(std::string id, std::string text, std::optional<std::string> hint) {
    // `id` is copied here, not moved, because the paragraph's id is built from it below: "list"
    // gives "list-text".
    auto box = div().id(id).cls("empty-box");
    if (!hint)
        return std::move(box).text(std::move(text));
    return std::move(box)
        .add(p().id(id + "-text").text(std::move(text)))
        .add(p().cls("hint").text(std::move(*hint)));
}

Node searchForm(SearchForm spec, std::string& query, std::function<void()> search) {
    // The input handler writes each edit straight into the caller's string, so the next build
    // shows it again through value(query).
    auto field = input("text")
                     .id(std::move(spec.inputId))
                     .attr("name", spec.field)
                     .attr("placeholder", std::move(spec.placeholder))
                     .value(query)
                     .onInput("query", [&query](const std::string& value) { query = value; });
    if (spec.autofocus)
        field.flag("autofocus");
    return form()
        .id(std::move(spec.formId))
        .cls("search-form")
        .onSubmit("search", [&query, name = spec.field, search = std::move(search)](const Event& event) {
            // A form event without the field (none the page sends) keeps the text as typed.
            for (const auto& [submitted, value] : event.form) {
                // If the field occurs twice, the last one wins. The loop runs before search() so
                // that the callback sees the submitted text.
                if (submitted == name)
                    query = value;
            }
            search();
        })
        .add(std::move(field))
        .add(busyButton(std::move(spec.submitId), spec.searching, std::move(spec.submitText), std::move(spec.busyText)));
}

Node busyButton(std::string id, bool busy, std::string text, std::string busyText, bool extraDisabled) {
    if (busyText.empty())
        busyText = "...";
    // Only `busy` swaps the label; `extraDisabled` alone disables the button under its normal
    // text.
    return button()
        .attr("type", "submit")
        .id(std::move(id))
        .cls("primary-button")
        .flag("disabled", busy || extraDisabled)
        .text(busy ? std::move(busyText) : std::move(text));
}

Node successMark(std::string id, std::string_view text) {
    return span().id(std::move(id)).cls("success").text("✓ " + std::string(text));
}

std::string firstCharacter(std::string_view text) {
    if (text.empty())
        return "";
    auto lead = static_cast<unsigned char>(text[0]);
    // The high bits of the lead byte give the length: 0xC3 >> 5 is 0x6, so two bytes; 0xE2 >> 4 is
    // 0xE, so three. A byte that fits no pattern counts as one.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    // Keeps the loop inside a text cut off in mid-sequence: 0xE2 with one byte after it gives 2,
    // not 3.
    length = std::min(length, text.size());
    for (std::size_t index = 1; index < length; ++index) {
        // Continuation bytes have the form 10xxxxxx. An "a" (0x61) after 0xC3 masks to 0x40, so
        // only the lead byte is returned.
        if ((static_cast<unsigned char>(text[index]) & 0xC0) != 0x80)
            return std::string(text.substr(0, 1));
    }
    return std::string(text.substr(0, length));
}

std::string initialLetter(std::string_view text) {
    std::string letter = firstCharacter(text);
    // g_utf8_get_char needs valid UTF-8, so a broken or cut sequence is returned unchanged.
    if (letter.empty() || !g_utf8_validate(letter.data(), static_cast<gssize>(letter.size()), nullptr))
        return letter;
    // g_unichar_to_utf8 writes up to six bytes and no terminator, so the string is built from the
    // returned length.
    char upper[6] = {};
    auto length = g_unichar_to_utf8(g_unichar_toupper(g_utf8_get_char(letter.c_str())), upper);
    return std::string(upper, static_cast<std::size_t>(length));
}

Node userAvatar(const PublicUser& user, AvatarSize size, const std::string& origin) {
    auto avatar = div().cls("avatar avatar-" + std::to_string(static_cast<int>(size)));
    // The nullopt branch makes the conditional yield a temporary, whose life this reference
    // extends to the end of the function.
    const std::optional<std::string>& path = user.profile ? user.profile->avatarUrl : std::nullopt;
    std::optional<std::string> address = path && !path->empty() ? imageUrl(*path, origin) : std::nullopt;
    // Taken without a profile, with a missing or empty avatar path, or when imageUrl gives no
    // address; the letter is then the whole picture.
    if (!address)
        return std::move(avatar).text(initialLetter(user.username));
    // The initial lies under the image: it shows when the image cannot be loaded (the page hides such images).
    return std::move(avatar)
        .add(span().cls("avatar-initial").text(initialLetter(user.username)))
        .add(img(*address, user.username).cls("avatar-image"));
}

}
