#pragma once

#include "ui/core/text_catalogue.h"

namespace kavrel::texts {

// The texts of area "ongoing", in the order de, en, fr, zh, es, pt.
inline constexpr CatalogueEntry kOngoing[] = {
    {"ongoing.newEpisodes",
     {"{n} neue Folge(n) verfügbar", "{n} new episode(s) available", "{n} nouvel(s) épisode(s) disponible(s)",
      "有 {n} 集新内容可看", "{n} episodio(s) nuevo(s) disponible(s)", "{n} episódio(s) novo(s) disponível(is)"}},
    {"ongoing.nextEpisodeIn",
     {"Nächste Folge in {time}", "Next episode in {time}", "Prochain épisode dans {time}", "下一集：{time} 后",
      "Próximo episodio en {time}", "Próximo episódio em {time}"}},
};

}
