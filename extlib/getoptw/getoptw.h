/* libgetoptw: command lines described by static option tables: parsing over getopt_long, help and version
 * texts, and strict value converters. */
#ifndef ZEL_EXTLIB_GETOPTW_H
#define ZEL_EXTLIB_GETOPTW_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

struct cli_program;

/* Handler of one option: gets the program record and the option's argument (null if none); 0 accepts. */
typedef int (*cli_handler)(struct cli_program* prog, const char* arg);

/* One row of an option table; a table ends with an all-zero row. */
typedef struct cli_option {
    int short_opt; /* option character; 0 for a long-only option */
    const char* long_name;
    int has_arg;          /* 0 none, 1 required, 2 optional */
    const char* arg_name; /* shown in the help, or null */
    const char* help;     /* continuation lines begin with 35 spaces */
    int param;            /* 1 on -n and the flow-parameter options */
    cli_handler handler;
} cli_option;

/* One static record per program. */
typedef struct cli_program {
    long lib_word0; /* owned by the library */
    long lib_word1; /* owned by the library */
    int verbose;    /* verbosity level, one more per -v */
    const char* version;
    const char* name;
    const char* description;
    long lib_word2; /* owned by the library (the debug level) */
    void* settings; /* the program's settings record, or null */
} cli_program;

/* Parses argv by the table, calling each given option's handler; leaves optind at the first operand.
 * Returns nonzero when the command line was not accepted; *status gets 0 or the nonzero code: 255 for an
 * unknown option or a missing argument (after getopt's message), else the rejecting handler's result. */
int common_proc_all_config(cli_program* prog, const cli_option* table, int argc, char** argv, int* status);
/* Prints the usage text, then one entry per option: "  -x, --long ARG" ("      --long" without a letter,
 * "[ARG]" for an optional argument) padded to column 35, then the help text. */
void common_print_help(const cli_option* table, const char* usage);
/* Prints name, description and version, and the version of the package the program came in, on one line
 * of standard output. */
int cli_version_common(cli_program* prog);
/* Handler of -v: raises the verbosity by one. */
int cli_verbose_common(cli_program* prog, const char* arg);
/* Handler of -d with an optional level. */
int debug_level_common(cli_program* prog, const char* arg);
/* Position of text in a null-terminated list of names, without regard to case; negative if absent. */
int opt_lookup_case(const char* text, const char* const* names);
/* Strict decimal converters: no empty text, sign, blank, trailing character or overflow. 0 on success. */
int str2ulong(uint32_t* out, const char* text);
int str2ushort(uint16_t* out, const char* text);
/* "aa:bb:cc:dd:ee:ff" in either case, ':' or '-' separators. 0 on success. */
int str2mac(uint8_t* mac, const char* text);
/* Writes "aa:bb:cc:dd:ee:ff". */
void print_mac(FILE* stream, const uint8_t* mac);

#ifdef __cplusplus
}
#endif

#endif
