#pragma once

#include "ui/core/text_catalogue.h"

namespace kavrel::texts {

// The texts of area "review", in the order de, en, fr, zh, es, pt.
inline constexpr CatalogueEntry kReview[] = {
    {"review.loadMore",
     {"Weitere Einreichungen laden", "Load more submissions", "Charger plus de soumissions", "加载更多投稿",
      "Cargar más envíos", "Carregar mais envios"}},
    {"review.loadingMore",
     {"Lädt weitere...", "Loading more...", "Chargement...", "正在加载…", "Cargando más...", "Carregando mais..."}},
};

}
