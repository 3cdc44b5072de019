/* libini: reads an INI settings file and hands each key = value line to a handler. */
#ifndef ZEL_EXTLIB_LIBINI_H
#define ZEL_EXTLIB_LIBINI_H

#ifdef __cplusplus
extern "C" {
#endif

/* Handler of one line: returns 0 to accept it, nonzero to reject it. */
typedef int (*ini_handler)(void* user, const char* section, const char* key, const char* value);

/* Returns 0 for a file read without error, -1 when it cannot be opened, else the number of the first line
 * that was malformed, too long or rejected by the handler. */
int ini_parse(const char* path, ini_handler handler, void* user);

#ifdef __cplusplus
}
#endif

#endif
