/*
 * Measures how a web view paints a select in each skin and finds out how the page shows a
 * question, then hands over a text report. The work is a chain of asynchronous steps on the main
 * loop: place the select, read its box, take a snapshot, measure it, go on to the next skin, and
 * after the last one ask the question. One heap-allocated Check travels through the callbacks as
 * their user data and collects the results. The last step frees it before it calls the caller's
 * function.
 */
#include "shell/control_check.h"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kavrel {

namespace {

// Places a select with a long option where nothing else is drawn, in the skin named, waits until that has been
// painted, and answers the select's box in view coordinates as "x y width height".
constexpr const char* kPlaceSelect = R"(
document.documentElement.setAttribute('data-skin', skin);
let box = document.getElementById('control-check');
if (!box) {
  box = document.createElement('div');
  box.id = 'control-check';
  box.style.cssText = 'position:fixed;left:0;top:0;width:100vw;height:100vh;z-index:2147483647;' +
    'background:var(--color-bg);padding:40px;box-sizing:border-box';
  const select = document.createElement('select');
  select.style.cssText = 'width:320px;font-size:22px';
  const option = document.createElement('option');
  option.textContent = 'WWWW MMMM Geschaut';
  select.append(option);
  box.append(select);
  document.body.append(box);
}
await new Promise((painted) => requestAnimationFrame(() => requestAnimationFrame(painted)));
const rect = box.querySelector('select').getBoundingClientRect();
return [rect.x, rect.y, rect.width, rect.height].map(Math.round).join(' ');
)";

// Asks a question as the program does and answers whether the interface's dialog opened; then closes it. A
// page that asked with a script dialog has done so by the time the next task runs.
constexpr const char* kAskQuestion = R"(
document.getElementById('control-check')?.remove();
window.kavrel.receive({ type: 'confirm', id: 987654321, text: 'Prüfung?' });
await new Promise((later) => setTimeout(later, 0));
await new Promise((painted) => requestAnimationFrame(painted));
const dialog = document.querySelector('dialog.app-dialog[open]');
const answer = dialog ? 'in-page' : 'none';
if (dialog) dialog.close();
return answer;
)";

// Each name is set as the page's data-skin and printed in the report. The position also links a
// name to its entry in Check::measured, so both must keep the same order.
constexpr const char* kSkins[] = {"dark_futuristic", "clean_light"};

// Turns one sRGB byte into linear light between 0 and 1: a straight line for the darkest values, a
// power curve above. 0 gives 0 and 255 gives 1.
double channel(std::uint8_t value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Relative luminance of an sRGB colour.
double luminance(std::uint32_t rgb) {
    // The colour is packed as 0xRRGGBB. The weights add up to 1, so black gives 0 and white gives
    // 1.
    return 0.2126 * channel((rgb >> 16) & 0xff) + 0.7152 * channel((rgb >> 8) & 0xff) + 0.0722 * channel(rgb & 0xff);
}

// The zeros are what gets reported when nothing could be measured. A real measurement has a
// contrast of at least 1, so a contrast of 0 marks a failed one.
struct Measured {
    double backgroundLuminance = 0;
    double textContrast = 0;
};

// The most frequent colour inside the box is its background; its text is the colour that differs most from it.
Measured measure(GdkTexture* texture, int x, int y, int width, int height) {
    const int textureWidth = gdk_texture_get_width(texture);
    const int textureHeight = gdk_texture_get_height(texture);
    // Four bytes a pixel and no padding between rows; the stride passed to the download and the
    // index computed in the loop both rely on this.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(textureWidth) * textureHeight * 4);
    gdk_texture_download(texture, pixels.data(), static_cast<gsize>(textureWidth) * 4);
    // Leave the border and the rounded corners out.
    const int left = std::clamp(x + 4, 0, textureWidth), right = std::clamp(x + width - 4, 0, textureWidth);
    // Clamping to the texture keeps each pixel index inside the buffer. A box at x 40 that is 320
    // wide is read from column 44 up to, but not including, 356. A box of no size gives an end
    // before its start, so the loops do not run.
    const int top = std::clamp(y + 4, 0, textureHeight), bottom = std::clamp(y + height - 4, 0, textureHeight);
    std::map<std::uint32_t, int> counts;
    for (int row = top; row < bottom; ++row) {
        for (int column = left; column < right; ++column) {
            // Cairo's ARGB32 in memory order on a little-endian machine: B, G, R, A.
            const auto* pixel = &pixels[(static_cast<std::size_t>(row) * textureWidth + column) * 4];
            // The bytes are put together as 0xRRGGBB, the form luminance() takes; the alpha byte
            // is left out.
            ++counts[(std::uint32_t{pixel[2]} << 16) | (std::uint32_t{pixel[1]} << 8) | pixel[0]];
        }
    }
    if (counts.empty())
        return {};
    // On equal counts the colour with the smaller packed value wins, as the map is ordered by it
    // and max_element keeps the first.
    const auto background = std::max_element(counts.begin(), counts.end(),
        [](const auto& a, const auto& b) { return a.second < b.second; })->first;
    const double backgroundLuminance = luminance(background);
    // A colour has a contrast of 1 with itself, so a box of one flat colour reports 1.
    double contrast = 1;
    for (const auto& [colour, count] : counts) {
        const double l = luminance(colour);
        // The WCAG contrast ratio, lighter over darker with 0.05 added to each. Black on white
        // gives 1.05 / 0.05 = 21. Blended pixels at the edges of letters lie between text and
        // background, so they do not raise the maximum.
        contrast = std::max(contrast, (std::max(l, backgroundLuminance) + 0.05) / (std::min(l, backgroundLuminance) + 0.05));
    }
    return {backgroundLuminance, contrast};
}

// The state of one run, created in checkControls() and deleted in reportControls(). The box fields
// hold the place of the select in the current skin and are overwritten for the next.
struct Check {
    WebKitWebView* view = nullptr;
    std::function<void(std::string)> done;
    std::size_t skin = 0;
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<Measured> measured;
    int scriptDialogs = 0;
    gulong dialogHandler = 0;
};

void reportControls(Check* check, const std::string& dialog) {
    // The handler's user data is the Check, so it must be disconnected before the delete; a later
    // script dialog would otherwise reach freed memory.
    g_signal_handler_disconnect(check->view, check->dialogHandler);
    std::string report;
    // The question is asked once, after all skins, so its answer and the dialog count are the same
    // on each line.
    for (std::size_t index = 0; index < check->measured.size(); ++index) {
        char line[256];
        std::snprintf(line, sizeof line, "controls %s select-luminance %.3f text-contrast %.2f dialog %s script-dialogs %d\n",
            kSkins[index], check->measured[index].backgroundLuminance, check->measured[index].textContrast,
            dialog.c_str(), check->scriptDialogs);
        report += line;
    }
    // The function is moved out first so that it can run after the Check is gone. It may then
    // start another check on the same view.
    auto done = std::move(check->done);
    delete check;
    done(report);
}

// Turns both outcomes of a script into text. A failure reads "error: ..." and needs no path of its
// own: onPlaced() finds no numbers in it, and reportControls() prints it as the dialog's answer.
std::string resultText(WebKitWebView* view, GAsyncResult* result) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result, &error);
    if (!value) {
        std::string message = error ? error->message : "no value";
        if (error)
            g_error_free(error);
        return "error: " + message;
    }
    char* text = jsc_value_to_string(value);
    std::string answer = text ? text : "";
    g_free(text);
    g_object_unref(value);
    return answer;
}

// Runs `body` as an async function with the arguments (a{sv}, or none).
void callInPage(Check* check, const char* body, GVariant* arguments, GAsyncReadyCallback callback) {
    webkit_web_view_call_async_javascript_function(check->view, body, -1, arguments, nullptr, nullptr, nullptr,
        callback, check);
}

void placeNextSelect(Check* check);

void onAsked(GObject* source, GAsyncResult* result, gpointer data) {
    auto* check = static_cast<Check*>(data);
    reportControls(check, resultText(WEBKIT_WEB_VIEW(source), result));
}

void onSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
    auto* check = static_cast<Check*>(data);
    GError* error = nullptr;
    GdkTexture* texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (texture) {
        check->measured.push_back(measure(texture, check->x, check->y, check->width, check->height));
        g_object_unref(texture);
    } else {
        // A failed snapshot still adds an entry, so that the results stay in step with kSkins.
        check->measured.push_back({});
        if (error)
            g_error_free(error);
    }
    // The question comes last because its script removes the select that the skins are measured
    // on.
    if (++check->skin < std::size(kSkins))
        placeNextSelect(check);
    else
        callInPage(check, kAskQuestion, nullptr, onAsked);
}

void onPlaced(GObject* source, GAsyncResult* result, gpointer data) {
    auto* check = static_cast<Check*>(data);
    const auto box = resultText(WEBKIT_WEB_VIEW(source), result);
    // Four whole numbers are expected, such as "40 40 320 36". Anything else, an error text
    // included, sets an empty box, which measure() answers with zeros, and the run goes on.
    if (std::sscanf(box.c_str(), "%d %d %d %d", &check->x, &check->y, &check->width, &check->height) != 4)
        check->width = check->height = 0;
    webkit_web_view_get_snapshot(check->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        onSnapshot, check);
}

void placeNextSelect(Check* check) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    // The key becomes the name of a variable inside the script, so it must match the name
    // kPlaceSelect uses.
    g_variant_dict_insert(&arguments, "skin", "s", kSkins[check->skin]);
    callInPage(check, kPlaceSelect, g_variant_dict_end(&arguments), onPlaced);
}

// A script dialog would cover the window with the engine's own box: counted, and answered "no" at once.
gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    // Counted for every kind of script dialog and at any time in the run, not just while the
    // question is asked.
    ++static_cast<Check*>(data)->scriptDialogs;
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    // TRUE tells WebKit that the dialog has been dealt with, so it does not show its own.
    return TRUE;
}

}

// Returns before anything is measured. The view is kept as a plain pointer without a reference, so
// it has to live until `done` has run.
void checkControls(WebKitWebView* view, std::function<void(std::string report)> done) {
    auto* check = new Check;
    check->view = view;
    check->done = std::move(done);
    // Connected before the first script runs, so that dialogs are counted from the start.
    check->dialogHandler = g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), check);
    placeNextSelect(check);
}

}
