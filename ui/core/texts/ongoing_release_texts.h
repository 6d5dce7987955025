#pragma once

#include "ui/core/text_catalogue.h"

namespace kavrel::texts {

// The texts of area "ongoingRelease": the page of running seasons, German in every language.
inline constexpr CatalogueEntry kOngoingRelease[] = {
    germanEverywhere("ongoingRelease.sunday", "Sonntag"),
    germanEverywhere("ongoingRelease.monday", "Montag"),
    germanEverywhere("ongoingRelease.tuesday", "Dienstag"),
    germanEverywhere("ongoingRelease.wednesday", "Mittwoch"),
    germanEverywhere("ongoingRelease.thursday", "Donnerstag"),
    germanEverywhere("ongoingRelease.friday", "Freitag"),
    germanEverywhere("ongoingRelease.saturday", "Samstag"),
    germanEverywhere("ongoingRelease.confirmEnd",
        "Fortlaufenden Modus wirklich beenden? Alle Anzeigen bei Nutzern verschwinden sofort."),
    germanEverywhere("ongoingRelease.seasonActivated", "Staffel {season} aktiviert - {n} Nutzer benachrichtigt."),
    germanEverywhere("ongoingRelease.announced", "Ankündigung erstellt - {n} Nutzer benachrichtigt."),
    germanEverywhere("ongoingRelease.heading", "Fortlaufende Staffel-Verfügbarkeit"),
    germanEverywhere("ongoingRelease.intro",
        "Für Titel, die aktuell laufen (z. B. One Piece) - die Bibliothek zeigt Nutzern dann automatisch an, "
        "wie viele neue Folgen verfügbar sind, ohne dass jeder manuell den Status ändern muss. Die nächste "
        "Staffelnummer wird automatisch berechnet."),
    germanEverywhere("ongoingRelease.status", "Status: "),
    germanEverywhere("ongoingRelease.activeSeason", "Aktiv (Staffel {n})"),
    germanEverywhere("ongoingRelease.active", "Aktiv"),
    germanEverywhere("ongoingRelease.inactive", "Nicht aktiv"),
    germanEverywhere("ongoingRelease.nextSeason", "Nächste neue Staffel wäre: {n}"),
    germanEverywhere("ongoingRelease.episodesQuestion", "Wie viele Folgen der Staffel {n} gibt es HEUTE bereits?"),
    germanEverywhere("ongoingRelease.episodesHint", "0 = nur Ankündigung, noch keine Folge erschienen"),
    germanEverywhere("ongoingRelease.weekday", "Wochentag der neuen Folgen"),
    germanEverywhere("ongoingRelease.time", "Uhrzeit"),
    germanEverywhere("ongoingRelease.announcedDate", "Ankündigungsdatum"),
    germanEverywhere("ongoingRelease.activate", "Staffel aktivieren"),
    germanEverywhere("ongoingRelease.announce", "Ankündigen"),
    germanEverywhere("ongoingRelease.pauses", "Sendepausen (für den Countdown)"),
    germanEverywhere("ongoingRelease.addPause", "+ Pause eintragen"),
    germanEverywhere("ongoingRelease.noPauses", "Keine Pausen eingetragen."),
    germanEverywhere("ongoingRelease.removePause", "Entfernen"),
    germanEverywhere("ongoingRelease.end", "Fortlaufenden Modus beenden"),
};

}
