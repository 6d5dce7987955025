#pragma once

#include "ui/core/text_catalogue.h"

namespace kavrel::texts {

// The texts of area "update", in the order de, en, fr, zh, es, pt.
inline constexpr CatalogueEntry kUpdate[] = {
    {"update.available",
     {"Update verfügbar: Version {version}", "Update available: Version {version}",
      "Mise à jour disponible : version {version}", "有可用更新：版本 {version}", "Actualización disponible: versión {version}",
      "Atualização disponível: versão {version}"}},
    {"update.now",
     {"Jetzt aktualisieren", "Update now", "Mettre à jour", "立即更新", "Actualizar ahora", "Atualizar agora"}},
    {"update.installing",
     {"Installiert...", "Installing...", "Installation...", "正在安装...", "Instalando...", "Instalando..."}},
    {"update.viaPackageManager",
     {"Bitte über die Paketverwaltung aktualisieren (z. B. apt upgrade).",
      "Please update through your package manager (e.g. apt upgrade).",
      "Veuillez mettre à jour via le gestionnaire de paquets (p. ex. apt upgrade).",
      "请通过软件包管理器更新（例如 apt upgrade）。",
      "Actualiza mediante el gestor de paquetes (p. ej. apt upgrade).",
      "Atualize pelo gerenciador de pacotes (p. ex. apt upgrade)."}},
    {"update.manual",
     {"Diese Installation aktualisiert sich nicht selbst.", "This installation does not update itself.",
      "Cette installation ne se met pas à jour elle-même.", "此安装不会自动更新。",
      "Esta instalación no se actualiza sola.", "Esta instalação não se atualiza sozinha."}},
    {"update.failed",
     {"Update fehlgeschlagen: {message}", "Update failed: {message}", "Échec de la mise à jour : {message}",
      "更新失败：{message}", "La actualización falló: {message}", "A atualização falhou: {message}"}},
};

}
