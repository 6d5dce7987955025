#pragma once

#include "ui/core/text_catalogue.h"

namespace kavrel::texts {

// The texts of area "library", in the order de, en, fr, zh, es, pt.
inline constexpr CatalogueEntry kLibrary[] = {
    {"library.title",
     {"Meine Bibliothek", "My Library", "Ma bibliothèque", "我的片库", "Mi biblioteca", "Minha biblioteca"}},
    {"library.loading",
     {"Bibliothek lädt...", "Loading library...", "Chargement de la bibliothèque...", "正在加载片库...",
      "Cargando biblioteca...", "Carregando biblioteca..."}},
    {"library.emptyFiltered",
     {"Keine Titel mit diesen Filtern gefunden.", "No titles found with these filters.",
      "Aucun titre trouvé avec ces filtres.", "没有符合这些筛选条件的作品。", "No se encontraron títulos con estos filtros.",
      "Nenhum título encontrado com esses filtros."}},
    {"library.emptyAll",
     {"Deine Bibliothek ist noch leer.", "Your library is still empty.", "Votre bibliothèque est encore vide.",
      "你的片库还是空的。", "Tu biblioteca todavía está vacía.", "Sua biblioteca ainda está vazia."}},
    {"library.emptyHint",
     {"Nutze die Suche, um Titel hinzuzufügen.", "Use the search to add titles.",
      "Utilisez la recherche pour ajouter des titres.", "使用搜索来添加作品。", "Usa la búsqueda para añadir títulos.",
      "Use a busca para adicionar títulos."}},
    {"library.allGenres",
     {"Alle Genres", "All genres", "Tous les genres", "全部题材", "Todos los géneros", "Todos os gêneros"}},
    {"library.status.all", {"Alle", "All", "Tous", "全部", "Todos", "Todos"}},
    {"library.status.watching", {"Schaue ich", "Watching", "En cours", "在看", "Viendo", "Assistindo"}},
    {"library.status.planned", {"Geplant", "Planned", "Prévu", "计划看", "Planeado", "Planejado"}},
    {"library.status.completed", {"Abgeschlossen", "Completed", "Terminé", "已看完", "Completado", "Concluído"}},
    {"library.status.paused", {"Pausiert", "Paused", "En pause", "已暂停", "En pausa", "Pausado"}},
    {"library.status.dropped", {"Gedropped", "Dropped", "Abandonné", "已弃", "Abandonado", "Abandonado"}},
    {"library.type.anime", {"Anime", "Anime", "Anime", "动画", "Anime", "Anime"}},
    {"library.type.series", {"Serien", "Series", "Séries", "剧集", "Series", "Séries"}},
    {"library.type.movies", {"Filme", "Movies", "Films", "电影", "Películas", "Filmes"}},
    {"library.gridSize",
     {"Kartengröße", "Card size", "Taille des cartes", "卡片大小", "Tamaño de las tarjetas", "Tamanho dos cartões"}},
};

}
