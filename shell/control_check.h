#pragma once

#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace kavrel {

// Checks, in the engine that draws the window, what the page's own tests cannot see in another engine: for the
// dark default skin and the light one, a select is drawn readable in the skin's colours (measured on a snapshot
// of what the view painted), and a question from the program opens as the interface's dialog instead of the
// engine's script dialog. Reports one line per skin:
//   controls SKIN select-luminance L text-contrast C dialog in-page|none script-dialogs N
// Call once the page has painted its first screen; `done` runs on the main loop.
void checkControls(WebKitWebView* view, std::function<void(std::string report)> done);

}
