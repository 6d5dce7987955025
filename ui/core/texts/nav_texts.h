#pragma once

#include "ui/core/text_catalogue.h"

namespace kavrel::texts {

// The texts of area "nav", in the order de, en, fr, zh, es, pt.
inline constexpr CatalogueEntry kNav[] = {
    {"nav.library", {"Bibliothek", "Library", "Bibliothèque", "片库", "Biblioteca", "Biblioteca"}},
    // The buttons of the interface's questions.
    {"nav.dialogOk", {"OK", "OK", "OK", "确定", "Aceptar", "OK"}},
    {"nav.dialogCancel", {"Abbrechen", "Cancel", "Annuler", "取消", "Cancelar", "Cancelar"}},
    {"nav.search", {"Suche", "Search", "Recherche", "搜索", "Búsqueda", "Busca"}},
    {"nav.community", {"Community", "Community", "Communauté", "社区", "Comunidad", "Comunidade"}},
    {"nav.submit", {"Einreichen", "Submit", "Soumettre", "提交", "Enviar", "Enviar"}},
    {"nav.friends", {"Freunde", "Friends", "Amis", "好友", "Amigos", "Amigos"}},
    {"nav.groups", {"Gruppen", "Groups", "Groupes", "群组", "Grupos", "Grupos"}},
    {"nav.people",
     {"Profile finden", "Find profiles", "Trouver des profils", "查找个人资料", "Buscar perfiles", "Encontrar perfis"}},
    {"nav.import", {"Import", "Import", "Importation", "导入", "Importar", "Importar"}},
    {"nav.reviewSubmissions",
     {"Einreichungen prüfen", "Review submissions", "Examiner les soumissions", "审核投稿", "Revisar envíos",
      "Revisar envios"}},
    {"nav.manageUsers",
     {"Nutzer verwalten", "Manage users", "Gérer les utilisateurs", "管理用户", "Gestionar usuarios",
      "Gerenciar usuários"}},
    {"nav.profile", {"Profil", "Profile", "Profil", "个人资料", "Perfil", "Perfil"}},
    {"nav.settings", {"Einstellungen", "Settings", "Paramètres", "设置", "Ajustes", "Configurações"}},
    {"nav.logout", {"Abmelden", "Sign out", "Se déconnecter", "退出登录", "Cerrar sesión", "Sair"}},
    {"nav.ongoingRelease",
     {"Fortlaufende Staffeln", "Ongoing seasons", "Saisons en cours", "播出中的季", "Temporadas en emisión",
      "Temporadas em exibição"}},
    {"nav.patchnotes",
     {"Patchnotes", "Patch Notes", "Notes de version", "更新日志", "Notas de la versión", "Notas de atualização"}},
    {"nav.adminMediaType",
     {"Titel-Typ ändern", "Change title type", "Modifier le type de titre", "更改作品类型", "Cambiar tipo de título",
      "Alterar tipo de título"}},
};

}
