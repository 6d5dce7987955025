#pragma once

namespace kavrel {

// Fixed German texts of the request layer's own failures.
inline constexpr const char* kInvalidAnswerText = "Ungültige Antwort des Dienstes";
inline constexpr const char* kAnswerTooLargeText = "Die Antwort des Dienstes ist zu groß";
// What a transport fails with when it reaches no service (no connection, name or TLS failure). The service
// client shows its own text in the interface's language instead, once one is set.
inline constexpr const char* kConnectionFailedText = "Verbindung zum Dienst fehlgeschlagen";

} // namespace kavrel
