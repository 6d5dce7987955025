#pragma once

#include "ui/core/text_catalogue.h"

namespace kavrel::texts {

// The texts of area "login", in the order de, en, fr, zh, es, pt.
inline constexpr CatalogueEntry kLogin[] = {
    {"login.tagline",
     {"Deine Watchlist. Deine Community.", "Your watchlist. Your community.", "Votre watchlist. Votre communauté.",
      "你的观看清单。你的社区。", "Tu watchlist. Tu comunidad.", "Sua watchlist. Sua comunidade."}},
    {"login.email", {"E-Mail", "Email", "E-mail", "电子邮箱", "Correo electrónico", "E-mail"}},
    {"login.password", {"Passwort", "Password", "Mot de passe", "密码", "Contraseña", "Senha"}},
    {"login.submit", {"Anmelden", "Sign in", "Se connecter", "登录", "Iniciar sesión", "Entrar"}},
    {"login.submitting",
     {"Anmelden...", "Signing in...", "Connexion...", "正在登录...", "Iniciando sesión...", "Entrando..."}},
    {"login.noAccount",
     {"Noch kein Konto? In der App gibt es keine Registrierung - erstelle dein Konto auf {website}.",
      "No account yet? Registration isn't available in the app - create your account at {website}.",
      "Pas encore de compte ? L'inscription n'est pas disponible dans l'application - créez votre compte sur {website}.",
      "还没有账号？应用内无法注册 - 请在 {website} 创建账号。",
      "¿Aún no tienes cuenta? El registro no está disponible en la app - crea tu cuenta en {website}.",
      "Ainda não tem conta? O cadastro não está disponível no app - crie sua conta em {website}."}},
    {"login.starting",
     {"Kavrel startet...", "Kavrel is starting...", "Kavrel démarre...", "Kavrel 正在启动...", "Iniciando Kavrel...",
      "Iniciando o Kavrel..."}},
};

}
