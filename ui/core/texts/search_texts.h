#pragma once

#include "ui/core/text_catalogue.h"

namespace kavrel::texts {

// The texts of area "search", in the order de, en, fr, zh, es, pt.
inline constexpr CatalogueEntry kSearch[] = {
    {"search.title", {"Suche", "Search", "Recherche", "搜索", "Búsqueda", "Busca"}},
    {"search.placeholder",
     {"Titel suchen...", "Search titles...", "Rechercher des titres...", "搜索作品...", "Buscar títulos...",
      "Buscar títulos..."}},
    {"search.submit", {"Suchen", "Search", "Rechercher", "搜索", "Buscar", "Buscar"}},
    {"search.searching", {"Sucht...", "Searching...", "Recherche...", "正在搜索...", "Buscando...", "Buscando..."}},
    {"search.noResults",
     {"Keine Treffer - dieser Titel fehlt wohl noch im Katalog.",
      "No results - this title might be missing from the catalog.",
      "Aucun résultat - ce titre ne figure peut-être pas encore dans le catalogue.", "没有结果 - 目录中可能还没有这个作品。",
      "Sin resultados - puede que este título aún no esté en el catálogo.",
      "Nenhum resultado - talvez este título ainda não esteja no catálogo."}},
    {"search.addToLibrary",
     {"+ Zur Bibliothek", "+ Add to library", "+ Ajouter à la bibliothèque", "+ 加入片库", "+ Añadir a la biblioteca",
      "+ Adicionar à biblioteca"}},
    {"search.removeFromLibrary",
     {"− Aus Bibliothek entfernen", "− Remove from library", "− Retirer de la bibliothèque", "− 从片库移除",
      "− Quitar de la biblioteca", "− Remover da biblioteca"}},
};

}
