#pragma once

#include "ui/core/text_catalogue.h"

namespace kavrel::texts {

// The texts of area "community", in the order de, en, fr, zh, es, pt.
inline constexpr CatalogueEntry kCommunity[] = {
    {"community.title",
     {"Community Hub", "Community Hub", "Community Hub", "Community Hub", "Community Hub", "Community Hub"}},
    {"community.subtitle",
     {"Neue Titel und Staffel-Ankündigungen aus der Community.",
      "New titles and season announcements from the community.",
      "Nouveaux titres et annonces de saisons de la communauté.", "来自社区的新作品和新季公告。",
      "Nuevos títulos y anuncios de temporadas de la comunidad.",
      "Novos títulos e anúncios de temporadas da comunidade."}},
    {"community.loading", {"Lädt...", "Loading...", "Chargement...", "加载中...", "Cargando...", "Carregando..."}},
    {"community.empty",
     {"Noch keine Beiträge im Community Hub.", "No posts in the Community Hub yet.",
      "Aucune publication dans le Community Hub pour le moment.", "Community Hub 中还没有帖子。",
      "Aún no hay publicaciones en el Community Hub.", "Ainda não há publicações no Community Hub."}},
    {"community.newSeason",
     {"📢 Neue Staffel", "📢 New season", "📢 Nouvelle saison", "📢 新一季", "📢 Nueva temporada", "📢 Nova temporada"}},
    {"community.submittedBy", {"Eingereicht von", "Submitted by", "Soumis par", "提交者", "Enviado por", "Enviado por"}},
    {"community.reportedBy", {"Gemeldet von", "Reported by", "Signalé par", "报告者", "Informado por", "Informado por"}},
    {"community.anonymous", {"Anonym", "Anonymous", "Anonyme", "匿名", "Anónimo", "Anônimo"}},
    {"community.thanks", {"Danke", "Thanks", "Merci", "感谢", "Gracias", "Obrigado"}},
    {"community.thanksGiven", {"✓ Danke", "✓ Thanks", "✓ Merci", "✓ 已感谢", "✓ Gracias", "✓ Obrigado"}},
    {"community.timeAgoNow", {"gerade eben", "just now", "à l'instant", "刚刚", "justo ahora", "agora mesmo"}},
    {"community.timeAgoHours", {"vor {n} Std.", "{n}h ago", "il y a {n} h", "{n} 小时前", "hace {n} h", "há {n} h"}},
    {"community.timeAgoDays",
     {"vor {n} Tag(en)", "{n} day(s) ago", "il y a {n} jour(s)", "{n} 天前", "hace {n} día(s)", "há {n} dia(s)"}},
};

}
