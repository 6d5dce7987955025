#pragma once

#include "ui/core/text_catalogue.h"

namespace kavrel::texts {

// The texts of area "patchnotes", in the order de, en, fr, zh, es, pt.
inline constexpr CatalogueEntry kPatchnotes[] = {
    {"patchnotes.title",
     {"Patchnotes", "Patch Notes", "Notes de version", "更新日志", "Notas de la versión", "Notas de atualização"}},
    {"patchnotes.subtitle",
     {"Alle Änderungen an Kavrel, chronologisch. Die Texte sind auf Englisch.",
      "All changes to Kavrel, in order. Notes are written in English.",
      "Toutes les modifications de Kavrel, dans l'ordre. Les notes sont rédigées en anglais.",
      "Kavrel 的所有更改，按顺序排列。说明以英文撰写。", "Todos los cambios de Kavrel, en orden. Las notas están escritas en inglés.",
      "Todas as mudanças do Kavrel, em ordem. As notas estão escritas em inglês."}},
    {"patchnotes.v0_1_0",
     {"Kavrel wird geboren", "Kavrel is born", "Naissance de Kavrel", "Kavrel 诞生", "Nace Kavrel", "Nasce o Kavrel"}},
    {"patchnotes.v0_1_1",
     {"Fehlerbehebung: Serververbindung", "Bugfix: server connection", "Correctif : connexion au serveur", "错误修复：服务器连接",
      "Corrección: conexión con el servidor", "Correção: conexão com o servidor"}},
    {"patchnotes.v0_1_2",
     {"Neuer Name, neues Icon", "New name, new icon", "Nouveau nom, nouvelle icône", "新名称，新图标",
      "Nuevo nombre, nuevo icono", "Novo nome, novo ícone"}},
    {"patchnotes.v0_1_3",
     {"Import-Werkzeug & Admin-Verwaltung", "Import tool & admin tools",
      "Outil d'importation & outils d'administration", "导入工具 & 管理工具",
      "Herramienta de importación & herramientas de administración",
      "Ferramenta de importação & ferramentas de administração"}},
    {"patchnotes.v0_2_0",
     {"TMDB, fortlaufende Staffeln & neue Einstellungen", "TMDB, ongoing seasons & new settings",
      "TMDB, saisons en cours & nouveaux paramètres", "TMDB、播出中的季 & 新设置",
      "TMDB, temporadas en emisión & nuevos ajustes", "TMDB, temporadas em exibição & novas configurações"}},
    {"patchnotes.v0_2_2",
     {"Fehlerbehebung: Automatische Updates", "Bugfix: automatic updates", "Correctif : mises à jour automatiques",
      "错误修复：自动更新", "Corrección: actualizaciones automáticas", "Correção: atualizações automáticas"}},
    {"patchnotes.v0_2_3",
     {"Kleinere Verbesserungen", "Minor improvements", "Améliorations mineures", "小幅改进", "Mejoras menores",
      "Pequenas melhorias"}},
};

}
