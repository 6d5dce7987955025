#pragma once

#include "ui/core/text_catalogue.h"

namespace kavrel::texts {

// The texts of area "genre", in the order de, en, fr, zh, es, pt.
inline constexpr CatalogueEntry kGenre[] = {
    {"genre.action", {"Action", "Action", "Action", "动作", "Acción", "Ação"}},
    {"genre.adventure", {"Abenteuer", "Adventure", "Aventure", "冒险", "Aventura", "Aventura"}},
    {"genre.biography", {"Biografie", "Biography", "Biographie", "传记", "Biografía", "Biografia"}},
    {"genre.comedy", {"Komödie", "Comedy", "Comédie", "喜剧", "Comedia", "Comédia"}},
    {"genre.crime", {"Krimi", "Crime", "Policier", "犯罪", "Crimen", "Crime"}},
    {"genre.documentary", {"Dokumentation", "Documentary", "Documentaire", "纪录片", "Documental", "Documentário"}},
    {"genre.drama", {"Drama", "Drama", "Drame", "剧情", "Drama", "Drama"}},
    {"genre.family", {"Familie", "Family", "Famille", "家庭", "Familia", "Família"}},
    {"genre.fantasy", {"Fantasy", "Fantasy", "Fantasy", "奇幻", "Fantasía", "Fantasia"}},
    {"genre.historical", {"Historisch", "Historical", "Historique", "历史", "Histórico", "Histórico"}},
    {"genre.horror", {"Horror", "Horror", "Horreur", "恐怖", "Terror", "Terror"}},
    {"genre.isekai", {"Isekai", "Isekai", "Isekai", "异世界", "Isekai", "Isekai"}},
    {"genre.mecha", {"Mecha", "Mecha", "Mecha", "机甲", "Mecha", "Mecha"}},
    {"genre.military", {"Militär", "Military", "Militaire", "军事", "Militar", "Militar"}},
    {"genre.music", {"Musik", "Music", "Musique", "音乐", "Música", "Música"}},
    {"genre.mystery", {"Mystery", "Mystery", "Mystère", "悬疑", "Misterio", "Mistério"}},
    {"genre.psychological", {"Psychologisch", "Psychological", "Psychologique", "心理", "Psicológico", "Psicológico"}},
    {"genre.romance", {"Romance", "Romance", "Romance", "爱情", "Romance", "Romance"}},
    {"genre.school", {"Schule", "School", "École", "校园", "Escolar", "Escolar"}},
    {"genre.sci_fi", {"Sci-Fi", "Sci-Fi", "Science-fiction", "科幻", "Ciencia ficción", "Ficção científica"}},
    {"genre.slice_of_life",
     {"Slice of Life", "Slice of Life", "Tranche de vie", "日常", "Slice of Life", "Slice of Life"}},
    {"genre.sports", {"Sport", "Sports", "Sport", "运动", "Deportes", "Esportes"}},
    {"genre.superhero", {"Superheld", "Superhero", "Super-héros", "超级英雄", "Superhéroes", "Super-heróis"}},
    {"genre.supernatural", {"Übernatürlich", "Supernatural", "Surnaturel", "超自然", "Sobrenatural", "Sobrenatural"}},
    {"genre.thriller", {"Thriller", "Thriller", "Thriller", "惊悚", "Thriller", "Suspense"}},
    {"genre.war", {"Krieg", "War", "Guerre", "战争", "Bélico", "Guerra"}},
    {"genre.western", {"Western", "Western", "Western", "西部", "Western", "Faroeste"}},
    {"genre.adult_fsk18",
     {"Erotik / FSK18", "Adult (18+)", "Adulte (18+)", "成人（18+）", "Adultos (18+)", "Adulto (18+)"}},
};

}
