#pragma once

namespace kavrel {

// Fixed German texts of the request layer's own failures.
inline constexpr const char* kInvalidAnswerText = "Ungültige Antwort des Dienstes";
inline constexpr const char* kAnswerTooLargeText = "Die Antwort des Dienstes ist zu groß";

} // namespace kavrel
