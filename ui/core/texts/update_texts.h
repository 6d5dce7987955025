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
};

}
