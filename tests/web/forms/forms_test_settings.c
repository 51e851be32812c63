// The forms test page's database account: the settings NORV_DB_USER and NORV_DB_PASSWORD that the
// front script passes on to pages (defaults as the database scripts document), never source text.
#include <stdlib.h>

#include "norv.h"

static char *setting(var *result, const char *name, const char *fallback, char *source_file_id_txt) {
    const char *value = getenv(name);
    if (value == NULL || value[0] == '\0') value = fallback;
    _norvsys_var_set_s(result, value, source_file_id_txt);
    return (char *)result;
}

char *_norv_forms_test_db_user(var *result, char *source_file_id_txt) {
    return setting(result, "NORV_DB_USER", "KQVBRT", source_file_id_txt);
}

char *_norv_forms_test_db_password(var *result, char *source_file_id_txt) {
    const char *user = getenv("NORV_DB_USER");
    return setting(result, "NORV_DB_PASSWORD", user != NULL && user[0] != '\0' ? user : "KQVBRT", source_file_id_txt);
}
