#pragma once

// SOCI for the .cpp files that run SQL. Include this instead of <soci/soci.h>, and only in
// .cpp files.
//
// Debian's SOCI is configured with Boost, but its headers use Boost only for optional
// integrations (Boost.Fusion sequences, dates) that this service does not use. Switching them
// off lets the service build without the Boost headers; nothing in SOCI's compiled part changes.
#include <soci/soci-config.h>
#undef SOCI_HAVE_BOOST
#undef SOCI_HAVE_BOOST_DATE_TIME
#include <soci/soci.h>
