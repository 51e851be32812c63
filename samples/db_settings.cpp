// The database account of the samples: the settings NORV_DB_USER and NORV_DB_PASSWORD from the
// environment, with the defaults the database scripts use (user KQVBRT, password the user).
#include <cstdlib>
#include <string_view>

#include "builtin_support.h"

namespace {

std::string_view setting(const char *name, std::string_view fallback)
{
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string_view(value) : fallback;
}

std::string_view db_user() { return setting("NORV_DB_USER", "KQVBRT"); }

}  // namespace

extern "C" char *_norv_sample_db_user(var *result, char *id)
{
    norv::rt::store_text(result, db_user(), id);
    return reinterpret_cast<char *>(result);
}

extern "C" char *_norv_sample_db_password(var *result, char *id)
{
    norv::rt::store_text(result, setting("NORV_DB_PASSWORD", db_user()), id);
    return reinterpret_cast<char *>(result);
}
