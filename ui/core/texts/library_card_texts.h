#pragma once

#include "ui/core/text_catalogue.h"

namespace kavrel::texts {

// The texts of area "libraryCard", in the order de, en, fr, zh, es, pt.
inline constexpr CatalogueEntry kLibraryCard[] = {
    {"libraryCard.season", {"Staffel", "Season", "Saison", "季", "Temporada", "Temporada"}},
    {"libraryCard.episode", {"Folge", "Episode", "Épisode", "集", "Episodio", "Episódio"}},
};

}
