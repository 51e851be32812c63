/* files.h: the file, folder and console built-ins.
 *
 * A file value is a Norv int holding a slot number 0 to 999 of the runtime's file table, or
 * -1 after a failed open; the built-ins receive it by address. Strings, binaries and arrays
 * come as var*; a string result goes into the result var passed first, which is returned.
 * The source position text comes last. Valid C17 and C++. */
#ifndef NORV_FILES_H
#define NORV_FILES_H

#include "norv.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NORV_MAX_OPEN_FILES 1000

/* The file slot table: the stream of each slot (NULL when none), and -1 free / 1 in use. */
extern FILE *open_files[NORV_MAX_OPEN_FILES];
extern int fd_in_use[NORV_MAX_OPEN_FILES];

/* Marks every slot free; norv_stdlib_init calls it. */
void _norvsys_files_init(void);
/* Closes the files a program left open, with fclose's check (norv_stdlib_exit calls it). */
void _norvsys_files_close_all(void);

void _norv_fopen(long int *result, var *path, long int mode, char *open_successful,
                 char *_norvsys_source_file_id_txt);
void _norv_fclose(long int *file, char *_norvsys_source_file_id_txt);
char *_norv_fgets(var *result, long int *file, char *_norvsys_source_file_id_txt);
void _norv_fputs(var *text, long int *file, char *_norvsys_source_file_id_txt);
char _norv_feof(long int *file, char *_norvsys_source_file_id_txt);
void _norv_fseek(long int *file, long int position, char *_norvsys_source_file_id_txt);
long int _norv_fcurrent_position(long int *file, char *_norvsys_source_file_id_txt);
long int _norv_fread(var *binary, long int n, long int *file, char *_norvsys_source_file_id_txt);
void _norv_fwrite(var *binary, long int n, long int *file, char *_norvsys_source_file_id_txt);
char _norv_fexists(var *path, char *_norvsys_source_file_id_txt);
char _norv_fis_a_directory(var *path, char *_norvsys_source_file_id_txt);
char *_norv_flast_modified_datetime(var *result, var *path, char *_norvsys_source_file_id_txt);
long int _norv_ffiles_in_folder(var *path, var *array, char *_norvsys_source_file_id_txt);
long int _norv_fsize(var *path, char *_norvsys_source_file_id_txt);
char *_norv_ffile_get_contents_text(var *result, var *path, char *_norvsys_source_file_id_txt);
void _norv_ffile_get_contents_binary(var *path, var *binary, char *_norvsys_source_file_id_txt);
void _norv_fdelete(var *path, char *_norvsys_source_file_id_txt);
void _norv_mkdir(var *path, long int mode, char *_norvsys_source_file_id_txt);
void _norv_print(var *text, char *_norvsys_source_file_id_txt);
void _norv_output(var *text, char *_norvsys_source_file_id_txt);
char *_norv_input_string(var *result, char *_norvsys_source_file_id_txt);

#ifdef __cplusplus
}
#endif

#endif /* NORV_FILES_H */
