#pragma once

// GET /media/search, GET /media/{id} and GET /genres; all public.

namespace kavrel::server {

class MediaStore;
class Router;

inline constexpr long long kDefaultSearchPageSize = 20;
inline constexpr long long kMaxSearchPageSize = 50;
inline constexpr long long kMaxSearchPage = 100000;

void registerMediaRoutes(Router& router, MediaStore& media);

} // namespace kavrel::server
