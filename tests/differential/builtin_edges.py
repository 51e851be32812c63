#!/usr/bin/env python3
"""Calls every built-in that stdlib.norvh declares with each parameter at the edges of its type,
compiled (norv_compile, gcc) and interpreted (norv_interpreter), and compares the answers.

    builtin_edges.py [--build DIR] [--only NAME]... [--keep FOLDER] helpers.norv

The table of calls is built from the header's two sections: a built-in takes, for each parameter
in turn, every edge value of that parameter's type while the others keep an ordinary value (null
and invalid dates, times and datetimes; empty texts, a text holding a NUL cell, a 4-byte
character, 128 Ki characters, a number too large for any reader; the int extremes; infinities and
NaN; binaries of no size to 128 KiB; resizable arrays never sized, of one element and of two
dimensions). Each call comes right after an unrelated text expression, so a result the built-in
leaves unwritten shows as that expression's text. The calls are batched into programs of the
helpers given (builtin_edges.norv), the web bridge's as web programs on one request; a call that
ends its program (a run-time error, an exit) is its run's last, and the program runs again from
the call after it. A built-in declared in one section only (README: built-ins of one tool only,
sorts, tree built-ins) is called in that tool alone.

A call fails the test when the two tools answer differently (but for the rows of the README's
table of intended differences listed below), when its answer holds the unrelated expression's
text, when a run ends on a signal or a sanitizer's report, or when a built-in of one tool stops on
ordinary arguments.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run_both  # noqa: E402

# Built-ins left out, with the reason.
EXCLUDED = {
    'db_': 'the database binding reaches a server and a login; tests/db runs it in both tools',
    'norv_mysql_init': 'the database binding; tests/db runs it',
    'interpreter_embedded_overall_init': "empties the stack of running programs' records, the caller's own among them",
    'interpreter_free_all_system_memory_allocations': "frees the calling program's own tables and globals",
}

# The embedded interpreter's built-ins (these and those named interpreter_...) change settings of
# the whole process (a program one runs leaves is_web_page as its flag gave it): their calls run
# in programs of their own.
EMBEDDED = {'set_conditional_compilation_constant', 'set_str_constant', 'clear_string_constant_saves',
            'restore_string_constants'}

# Built-ins whose two declarations differ in their parameters or result, each standing for a row
# of the README's table of intended differences: they are called in each tool as it declares them
# and their answers are not compared (a slot left unwritten or a stop on ordinary arguments still
# fails).
CALLED_APART = {
    'iexit_if_search_bot': 'built-ins of one tool only (`iexit_if_search_bot()` returns a string)',
}

# Built-ins whose compiled form takes its result as a first parameter (`fopen(ref f, ...)`,
# `bst_get_key(key, node)`): their calls are made from the interpreter's declaration (rows "file
# values" and "tree built-ins").
TAKEN_AS_INTERPRETED = {'fopen', 'bst_get_key'}

# Answers that differ on purpose, each a row of the README's table of intended differences:
# (row, the built-ins it touches or None for all, the tools whose answer is read, what in it, and
# what it reads as).
EXPECTED_DIFFERENCES = [
    ('`dleap_year`, `dis_last_day_of_the_month`', {'dleap_year', 'dis_last_day_of_the_month'}, ('compiled',),
     re.compile(r'^(=\d+ )\[([01])\]$', re.M), lambda m: m.group(1) + ('[true]' if m.group(2) == '1' else '[false]')),
    ('infinity and not-a-number joined to a text', None, ('compiled',),
     re.compile(r' +(-?(?:inf|nan))\b'), lambda m: m.group(1)),
    ('`fread(b, n, f)` into a binary longer than n', {'fread'}, ('compiled', 'interpreted'),
     re.compile(r'^ p0 binary .*\n', re.M), lambda m: ''),
]

# Calls that end the program in one tool and go on in the other, each a row of that table:
# (row, built-in, call, the tool that stops).
STOPS_IN_ONE_TOOL = [
    ('`bst_free(NULL_LINK)`', 'bst_free', 'tree=null', 'compiled'),
]

# The row "run-time errors": the runtime and the interpreter number one reason differently (and
# word their reports each in its own form). A compiled number and the interpreted numbers of the
# same reasons; one compiled number may stand for several interpreted ones (1011 "Invalid fd" in
# fseek, fcurrent_position and fread: 40, 42, 47).
ERROR_NUMBERS = {
    0: {160}, 1001: {30}, 1002: {32}, 1003: {33}, 1004: {34}, 1005: {35}, 1006: {36}, 1007: {37}, 1008: {45},
    1009: {46}, 1011: {40, 42, 47}, 1012: {41, 43, 48}, 1013: {50}, 1014: {51}, 1015: {53}, 1016: {54},
    1017: {55, 56}, 1018: {57}, 1019: {58}, 1020: {59}, 1021: {38, 60, 63, 66}, 1022: {61, 64, 67},
    1023: {62, 68}, 1026: {71, 73, 75}, 1027: {76}, 1028: {77}, 1029: {78, 79}, 1030: {80, 205, 207},
    1031: {81}, 1032: {82}, 1033: {83}, 1034: {84}, 1035: {85}, 1036: {86}, 1037: {87, 206, 208}, 1038: {88},
    1039: {89}, 1040: {90}, 1041: {91}, 1042: {92}, 1043: {93}, 1044: {94}, 1045: {95}, 1046: {96},
    1047: {97}, 1048: {98}, 1049: {99}, 1050: {100}, 1051: {101}, 1052: {104, 106}, 1056: {110}, 1059: {113},
    1064: {224}, 1065: {124}, 1067: {125}, 1068: {126}, 1069: {127}, 1080: {144}, 1081: {145}, 1083: {147},
    1084: {148}, 1085: {149}, 1102: {52}, 1103: {59}, 1105: {153}, 1145: {209}, 1146: {210}, 1147: {209},
    1148: {210}, 1149: {213}, 1150: {214}, 1151: {215},
    1166: {176, 177},
}

SIZE_NAMES = {'size', 'n', 'count', 'length', 'number_of_buckets'}

INT_EDGES = [('0', '0'), ('1', '1'), ('-1', '0 - 1'), ('2^31', '2147483648'), ('-2^31-1', '0 - 2147483649'),
             ('max', '9223372036854775807'), ('min', '0 - 9223372036854775807 - 1')]
EDGES = {
    'int': INT_EDGES,
    'decimal': [('0', '0.00dc'), ('-0.01', '0 - 0.01dc'), ('max', 'g_dmax'), ('min', 'g_dmin')],
    'double': [('0', '0.0'), ('-1.5', '0 - 1.5'), ('1e308', '1.0e308'), ('-1e308', '0 - 1.0e308'),
               ('inf', 'g_inf'), ('-inf', 'g_ninf'), ('nan', 'g_nan')],
    'bool': [('true', 'true'), ('false', 'false')],
    'flag': [('true', 'true'), ('false', 'false')],
    'string': [('empty', '""'), ('nul', 'g_nul'), ('4-byte', 'g_emoji'), ('long', 'g_long'), ('blank', '" "'),
               ('big number', '"-99999999999999999999"')],
    'date': [('null', 'NULL_DATE'), ('invalid', 'g_bad_date'), ('first', "'0001-01-01'"), ('last', "'9999-12-31'")],
    'time': [('null', 'NULL_TIME'), ('invalid', 'g_bad_time'), ('midnight', "'00:00:00'"), ('last', "'23:59:59'")],
    'datetime': [('null', 'NULL_DATETIME'), ('invalid', 'g_bad_datetime'), ('first', "'0001-01-01 00:00:00'"),
                 ('last', "'9999-12-31 23:59:59'")],
    'binary': [('unset', None), ('0 bytes', 'g_b0'), ('1 byte', 'g_b1'), ('8 bytes', 'g_b8'), ('128 KiB', 'g_blarge')],
    'array': [('unsized', 'unsized'), ('one', 'one'), ('2-D', '2-D'), ('ten', 'ten')],
    'file': [('-1', '0 - 1'), ('999', '999'), ('max', '9223372036854775807'), ('closed', 'closed')],
    'found': [],
    'link': [('null', 'NULL_LINK')],
}
DEFAULTS = {'int': '2', 'decimal': '1.50dc', 'double': '2.5', 'bool': 'true', 'flag': 'true', 'string': '"abc"',
            'date': "'2024-02-29'", 'time': "'12:34:56'", 'datetime': "'2024-02-29 12:34:56'", 'binary': 'g_b8',
            'array': 'ten', 'file': 'open', 'found': '', 'link': 'ordinary'}

# Ordinary arguments where the default of the type means nothing to the built-in (by position).
BASE = {
    'ssearch': ['"abcb"', '"b"'], 'srsearch': ['"abcb"', '"b"'], 'sreplace': ['"a-b-c"', '"-"', '"+"'],
    'sexplode': ['"a,b,c"', '","'], 'sexplode_whitespace': ['" a  b "'], 'sexplode_csv': ['"a,\\"b,c\\",d"', '","'],
    'schar_to_int': ['"é"'], 'sint_to_char': ['65'], 'strim': ['"  a b  "'], 'scaseieq': ['"abc"', '"ABC"'],
    'dformat': [None, '"%d/%m/%Y"'], 'tformat': [None, '"%H:%M:%S"'], 'dtformat': [None, '"%Y-%m-%d %H:%M:%S"'],
    'cdate_to_string': [None, '"%d/%m/%Y"'], 'ctime_to_string': [None, '"%H:%M"'],
    'cdatetime_to_string': [None, '"%Y-%m-%d %H:%M:%S"'],
    'dadd': [None, '"days"'], 'dsub': [None, '"months"'], 'dtadd': [None, '"hours"'], 'dtsub': [None, '"minutes"'],
    'ddtadd': [None, '"hours"'], 'ddtsub': [None, '"minutes"'],
    'ddt_to_utime': [None, '"UTC"'], 'dutime_to_dt': ['1700000000', '"UTC"'],
    'ddatestr_is_valid': ['"2024-02-29"', '"yyyy-mm-dd"'], 'dtimestr_is_valid': ['"12:34:56"'],
    'ddatetimestr_is_valid': ['"2024-02-29 12:34:56"'], 'dleap_year': ['2024'],
    'dlast_day_of_the_month': ['2', '2024'], 'djulian_to_date': ['2460000'],
    'ddate_from_parts': ['29', '2', '2024'], 'dtime_from_parts': ['12', '34', '56'],
    'ddatetime_from_parts': ['29', '2', '2024', '12', '34', '56'],
    'mformat': ['1234.5', '1', '2'], 'mformatf': ['1234.5', '1', '2'], 'mformatl': ['1234.5', '1', '2'],
    'miformat': ['1234567', '0'], 'mround': ['2.675', '2'], 'mroundf': ['2.675', '2'], 'mroundl': ['2.675', '2'],
    'cstring_to_int': ['"123"'], 'cstring_to_short_int': ['"123"'], 'cstring_to_medium_int': ['"123"'],
    'cstring_to_byte': ['"123"'], 'cstring_to_decimal': ['"12.34"'], 'cstring_to_float': ['"1.5"'],
    'cstring_to_double': ['"1.5"'], 'cstring_to_long_double': ['"1.5"'], 'cstring_to_bool': ['"true"'],
    'cstring_to_date': ['"2024-02-29"', '"yyyy-mm-dd"'], 'cstring_to_time': ['"12:34:56"'],
    'cstring_to_datetime': ['"2024-02-29 12:34:56"'], 'cstring_to_binary': ['"0A0B"'],
    'bget_byte': [None, '2'], 'bset_byte': [None, '2', '7'], 'bset_size': [None, '4'], 'bclear': [None, '1'],
    'bint_to_hex': ['255'], 'bhex_to_int': ['"FF"'], 'bit_shift_left': ['1', '3'], 'bit_shift_right': ['64', '3'],
    'bit_is_set': ['6', '2'], 'array_index_size': [None, '1'],
    'fopen': ['"edge.txt"', '0'], 'fputs': ['"text"'], 'fseek': [None, '2'], 'fread': [None, '4'],
    'fwrite': [None, '4'], 'fexists': ['"edge.txt"'], 'fis_a_directory': ['"listing"'],
    'flast_modified_datetime': ['"edge.txt"'], 'ffiles_in_folder': ['"listing"'], 'fsize': ['"edge.txt"'],
    'ffile_get_contents_text': ['"edge.txt"'], 'ffile_get_contents_binary': ['"edge.txt"'],
    'fdelete': ['"nothing.txt"'], 'mkdir': ['"made"', '511'],
    'syget_get_parameter': ['"b"'], 'syget_get_parameter_key': ['1'], 'syget_get_parameter_value': ['1'], 'syget_post_parameter': ['"p"'], 'syget_session_variable': ['"token"'],
    'ijump_to_page': ['"page.html"'], 'iconvert_to_html': ['"<a&b>"'], 'iurlencode': ['"a b&c"'],
    'iurldecode': ['"a%20b+c"'], 'iread_web_page': ['""', '""'], 'conv_to_latin_text': ['"été"'],
    'syexit': ['3'], 'sydump_call_stack': ['0'], 'mseed_rand': ['42'], 'c_bst_init': ['0'],
    'msort': [None, None, '3'], 'ssort': [None, None, '3'], 'gsort': [None, None, '3', '"keep_order"'],
    'msort_v_3_3': [None, None, '3', '1'], 'ssort_v_3_3': [None, None, '3', '1'],
    'interpreter_embedded_init': ['"inner"', 'g_language_file'],
    'interpreter_retrieve_runtime_data_ptr': ['"inner"'],
    'interpreter_retrieve_global_variable_string': [None, None, '0'],
    'interpreter_retrieve_global_variable_int': [None, '1'], 'interpreter_retrieve_global_variable_bool': [None, '1'],
    'interpreter_retrieve_global_variable_decimal': [None, '2'], 'interpreter_retrieve_global_variable_double': [None, '3'],
    'interpreter_add_global_variable': [None, '"g"', '"int"', None, None, '7', '12', '2.5', '"s"'],
    'interpreter_run_program': [None, 'g_inner_program', '"inner.norv"', '""', '""', '""', '""', '""',
                                'false', 'false', 'true', 'false', 'true', 'true', 'false', 'true', 'false', 'false',
                                'true', 'false'],
    'set_str_constant': [None, '"one"', '"two"'], 'set_conditional_compilation_constant': ['"extra"'],
    'pdf_create': ['842.0', '595.0', '"c"', '"p"', '"t"', '"a"', '"s"', '"2024-01-01"'],
    'pdf_set_font': [None, '"Helvetica"'], 'pdf_save_to_file': [None, '"out.pdf"'],
    'pdf_get_text_width': [None, '"Helvetica"', '"abc"', '12.0'],
}

# The web bridge: its calls run in web programs (:is_web_page) on one request; the others in
# console programs.
WEB = {'syget_get_parameter', 'syget_get_parameter_count', 'syget_get_parameter_key', 'syget_get_parameter_value',
       'syget_post_parameter', 'syget_post_parameter_count', 'syget_post_parameter_key', 'syget_post_parameter_value',
       'syget_session_variable', 'syset_session_variable', 'syget_ip_address', 'sylow_res_screen', 'ijump_to_page',
       'iexit_if_search_bot', 'iread_web_page'}

# Built-ins of the embedded interpreter that work on a record holding a program's code and globals.
COMPILED_RECORD = {'interpreter_run_icode', 'set_str_constant', 'clear_string_constant_saves',
                   'restore_string_constants', 'interpreter_retrieve_global_variable_string',
                   'interpreter_retrieve_global_variable_int', 'interpreter_retrieve_global_variable_bool',
                   'interpreter_retrieve_global_variable_decimal', 'interpreter_retrieve_global_variable_double'}

# Built-ins made to end the program, even with ordinary arguments.
ENDS_THE_PROGRAM = {'syexit', 'ijump_to_page', 'sydump_call_stack'}

# Built-ins whose answer changes from run to run: only its form is compared.
UNSTEADY = {'mrand', 'mrandf', 'mrandl', 'dtoday', 'tnow', 'dtnow', 'flast_modified_datetime'}

DECLARATION = re.compile(r'^<< (external|builtin \d+) >> function (.+?) (\w+)\((.*)\);$')


def declarations(header):
    """The built-ins of each section of the header: name -> (result type, [(type, name, by ref)])."""
    text = open(header, encoding='utf-8').read()
    sections = {'compiled': text[text.index('#if compiler'):text.index('#if interpreter')],
                'interpreted': text[text.index('#if interpreter'):]}
    found = {}
    for tool, section in sections.items():
        table = found[tool] = {}
        for line in re.sub(r',\n\s+', ', ', section).splitlines():
            m = DECLARATION.match(line.strip())
            if not m:
                continue
            params = []
            for p in filter(None, (x.strip() for x in m.group(4).split(','))):
                by_ref = p.startswith('ref ')
                p_type, p_name = p[4 if by_ref else 0:].rsplit(' ', 1)
                params.append((p_type, p_name, by_ref))
            table[m.group(3)] = (m.group(2), params)
    return found


def kind(p_type, p_name=''):
    if p_type == 'int' and p_name == 'file':
        return 'file'
    if p_name in ('as_hex', 'from_hex', 'all_digits', 'pad'):
        return 'flag'
    if p_name == 'found':
        return 'found'
    if p_type in ('int', 'short_int', 'medium_int', 'byte'):
        return 'int'
    if p_type in ('float', 'double', 'long_double'):
        return 'double'
    if p_type.startswith('resizable array of '):
        return 'array'
    if p_type.startswith('link to'):
        return 'link'
    return p_type


def group(name):
    """The programs a built-in's calls run in: console, web or embedded."""
    if name in WEB:
        return 'web'
    return 'embedded' if name in EMBEDDED or name.startswith('interpreter_') else 'console'


def excluded(name):
    for prefix, reason in EXCLUDED.items():
        if name == prefix or (prefix.endswith('_') and name.startswith(prefix)):
            return reason
    return None


class Call:
    """One call of one built-in: its arguments in the tools that have it."""

    def __init__(self, name, label, decls, args):
        self.name, self.label, self.decls, self.args = name, label, decls, args
        self.number = None

    def describe(self):
        return '%s(%s)' % (self.name, ', '.join(label for label, _ in self.args))


def calls_of(name, decls):
    """The calls of one built-in: ordinary arguments, then each parameter at each of its edges.
    decls: tool -> declaration (those whose answers are compared share one table)."""
    ret, params = decls['interpreted' if name in TAKEN_AS_INTERPRETED else next(iter(decls))]
    kinds = [kind(t, n) for t, n, _ in params]
    base = []
    for i, k in enumerate(kinds):
        given = BASE.get(name, [])
        expr = given[i] if i < len(given) and given[i] is not None else DEFAULTS[k]
        base.append(('base', expr))
    calls = [Call(name, 'base', decls, list(base))]
    for i, k in enumerate(kinds):
        edges = EDGES[k]
        if k == 'int' and params[i][1] in SIZE_NAMES:
            edges = [e for e in edges if not e[0].startswith(('2^31', '-2^31'))]
        for label, expr in edges:
            if expr == base[i][1]:
                continue
            args = list(base)
            args[i] = (label, expr)
            calls.append(Call(name, '%s=%s' % (params[i][1], label), decls, args))
    return calls


ARRAY_SHOWN = {'one': ['[0]'], '2-D': ['[0, 0]', '[1, 1]'], 'ten': ['[%d]' % i for i in range(10)]}
ARRAY_FILL = {'string': '"old%s"', 'double': '%s.5', 'int': '%s', 'link to general': None}


def render(call, tool, case):
    """The Norv lines of one call in one tool: its setup, the unrelated text expression, the call
    with its answer printed, and what it changed in its by-reference arguments."""
    ret, params = call.decls[tool]
    name = call.name
    special_fopen = name == 'fopen'
    if name in TAKEN_AS_INTERPRETED:
        ret, params = call.decls['interpreted']
    setup, after, args, local = [], [], [], {'ok': 'bool'}
    for i, ((p_type, p_name, by_ref), (label, expr)) in enumerate(zip(params, call.args)):
        k = kind(p_type, p_name)
        var = 'p%d' % i
        if k == 'file':
            local[var] = 'int'
            if expr in ('open', 'closed'):
                mode = 2 if name in ('fputs', 'fwrite') else 0
                setup.append('%s = open_file("edge.txt", %d, ref ok);' % (var, mode))
                if expr == 'closed':
                    setup.append('close_file(%s);' % var)
                elif name != 'fclose':
                    after.append('close_file(%s);' % var)
            else:
                setup.append('%s = %s;' % (var, expr))
            args.append('ref ' + var if tool == 'compiled' else var)
        elif k == 'found':
            local[var] = 'bool' if tool == 'compiled' else 'int'
            args.append('ref ' + var)
            after.append('output(" found " & %s & g_nl);' % (var if tool == 'compiled' else '(%s != 0)' % var))
        elif k == 'flag':
            args.append(expr if tool == 'interpreted' else ('1' if expr == 'true' else '0'))
        elif k == 'binary':
            local[var] = 'binary'
            if expr is not None:
                setup.append('%s = %s;' % (var, expr))
            args.append(('ref ' if by_ref else '') + var)
            after.append('output(" %s " & show_binary(%s) & g_nl);' % (var, var))
        elif k == 'array':
            element = p_type[len('resizable array of '):]
            local[var] = p_type
            fill = ARRAY_FILL[element]
            if expr == 'one':
                setup.append('setsize %s<1>;' % var)
            elif expr == '2-D':
                setup.append('setsize %s<2, 2>;' % var)
            elif expr == 'ten':
                setup.append('setsize %s<10>;' % var)
            if fill and expr in ARRAY_SHOWN:
                setup += ['%s%s = %s;' % (var, ix, fill % n) for n, ix in enumerate(ARRAY_SHOWN[expr])]
                after.append('output(" %s" & %s & g_nl);' % (var, ' & '.join('" " & %s%s' % (var, ix)
                                                                       for ix in ARRAY_SHOWN[expr])))
            args.append(('ref ' if by_ref else '') + var)
        elif k == 'link':
            local[var] = 'link to general'
            if expr != 'NULL_LINK':
                expr = link_base(name, p_name, setup, local)
            setup.append('%s = %s;' % (var, expr))
            args.append(var)
        elif by_ref:
            local[var] = p_type
            setup.append('%s = %s;' % (var, expr))
            args.append('ref ' + var)
            after.append('output(" %s " & %s & g_nl);' % (var, var))
        else:
            args.append(expr)
    text = '%s(%s)' % (name, ', '.join(args))
    lines = list(setup)
    lines.append('output("@%d " & stolower("STALE-SLOT-%d") & g_nl);' % (case, case))
    rk = kind(ret)
    if special_fopen:
        local['r'] = 'int'
        if tool == 'compiled':
            lines.append('fopen(ref r, %s);' % ', '.join(args))
        else:
            lines.append('r = fopen(%s);' % ', '.join(args))
        lines.append('output("=%d [" & (r >= 0) & "]" & g_nl);' % case)
        lines.append('if (r >= 0) close_file(r);')
    elif name == 'bst_get_key' and tool == 'compiled':
        local['r'] = 'binary'
        lines.append('bst_get_key(r, %s);' % ', '.join(args))
        lines.append('output("=%d [" & show_binary(r) & "]" & g_nl);' % case)
    elif ret == 'void':
        lines.append(text + ';')
        lines.append('output("=%d void" & g_nl);' % case)
    else:
        # The answer goes into a variable first: the call then takes the first slot of its
        # statement, the one the unrelated expression's text was built in.
        local['r'] = ret
        lines.append('r = %s;' % text)
        if name in UNSTEADY:
            shown = '(r >= 0)' if rk == 'double' else 'slength("" & r)'
        elif rk == 'binary':
            shown = 'show_binary(r)'
        elif rk == 'link':
            shown = '(r == NULL_LINK)'
        elif ret == 'long_double':
            shown = 'clong_double_to_double(r)'
        else:
            shown = 'r'
        lines.append('output("=%d [" & %s & "]" & g_nl);' % (case, shown))
    return lines + after, local


def link_base(name, p_name, setup, local):
    """An ordinary link argument: a tree, a node of one, or a PDF document."""
    if p_name == 'record':
        return 'compiled_record()' if name in COMPILED_RECORD else 'interpreter_embedded_init("inner", g_language_file)'
    if p_name == 'document':
        return 'pdf_create(842.0, 595.0, "c", "p", "t", "a", "s", "2024-01-01")'
    if p_name in ('tree', 'node'):
        local['tr'] = 'link to general'
        setup.append('tr = c_bst_init(0);')
        setup.append('bst_insert_s(tr, "key", NULL_LINK);')
        return 'tr' if p_name == 'tree' else 'bst_tree_first_item2(tr, true)'
    return 'NULL_LINK'


def program(helpers, calls, web):
    """The helpers, a function per call, and main calling them from the call numbered in the first
    argument. A call's statements stand at the top of its function: the compiler hands out its
    text slots anew for each such statement, so the call's result slot is the one the unrelated
    expression before it was built in."""
    out = [helpers]
    main = []
    for call in calls:
        tools = sorted(call.decls)
        bodies = {}
        for tool in tools:
            lines, local = render(call, tool, call.number)
            bodies[tool] = ''.join('    var %s %s;\n' % (t, v) for v, t in sorted(local.items())) + \
                ''.join('    %s\n' % x for x in lines)
        out.append('function void c%d()\n{' % call.number)
        if len(tools) == 2 and bodies['compiled'] == bodies['interpreted']:
            out.append(bodies['compiled'] + '}\n')
        else:
            out.append(''.join('#if %s\n%s#end\n' % (section(tool), bodies[tool]) for tool in tools) + '}\n')
        line = '    if (start <= %d and %d <= stop) c%d();' % (call.number, call.number, call.number)
        main.append(line if len(tools) == 2 else '#if %s\n%s\n#end' % (section(tools[0]), line))
    bounds = ('syget_get_parameter("start")', 'syget_get_parameter("stop")') if web else ('argv[1]', 'argv[2]')
    out.append('function int main(int argc, resizable array of string argv)\n{\n    var int start, stop;\n'
               '    start = cstring_to_int(%s);\n    stop = cstring_to_int(%s);\n    make_edges();\n'
               '    g_language_file = "%s";\n%s\n'
               '    output("@end" & g_nl);\n    result = 0;\n}\n' % (bounds + (run_both.setting('NORV_LANGUAGE_FILE'),
                                                              '\n'.join(main))))
    return '\n'.join(out)


def section(tool):
    return 'compiler' if tool == 'compiled' else 'interpreter'


MARK = re.compile(rb'^@(\d+) stale-slot-\1\n', re.M)


# The request of the web programs: parameters, a session item, an address; the calls to run come
# after the parameters (numbers 2 and 3, which no call reads).
REQUEST = dict(ip='192.0.2.7', low_res='1', get=[('a', '1'), ('b', 'é😀')], post=[('p', 'x y')],
               session=[('token', 'S3CR3T')])


def run_chunk(helpers_text, calls, work, web):
    """Runs one program of calls in both tools (as web programs, web), each run from the first call
    not yet answered; answers: tool -> call number -> answer."""
    os.makedirs(work)
    source = os.path.join(work, 'edges.norv')
    with open(source, 'w', encoding='utf-8') as f:
        f.write(program(helpers_text, calls, web))
    exe = run_both.build(source, work, [':is_web_page'] if web else [], False)
    interpreter = [run_both.setting('NORV_INTERPRETER'), source,
                   ':source_code_language_file=' + run_both.setting('NORV_LANGUAGE_FILE'), ':I' + work,
                   ':I' + run_both.setting('NORV_STDLIB'), ':no_show_warnings']
    if web:
        interpreter += [':is_web_page', ':get_and_post_filename={gp}', ':redirect_filename={redirect}']
    answers = {}
    for tool in ('compiled', 'interpreted'):
        mine = [c.number for c in calls if tool in c.decls]
        folder = os.path.join(work, tool)
        os.mkdir(folder)
        got = answers[tool] = {}
        final = mine[-1] if mine else None
        start, stop = (mine[0], final) if mine else (None, None)
        while start is not None:
            if web:
                request = run_both.web_driver.get_and_post_text(
                    get=REQUEST['get'] + [('start', str(start)), ('stop', str(stop))],
                    **{k: v for k, v in REQUEST.items() if k != 'get'})
                status, out, _ = run_both.web_run(exe if tool == 'compiled' else interpreter[0], request,
                                                  None if tool == 'compiled' else interpreter[1:], folder)
                # The session and redirect files follow the page: they go with the run's last call.
                out, mark, files = out.partition(b'\n--- session file\n')
                files, err = mark + files, b''
            else:
                command = [exe, str(start), str(stop)] if tool == 'compiled' else \
                    interpreter + [':argv1=%d' % start, ':argv2=%d' % stop]
                status, out, err = run_both.run(command, folder, None)
                files = b''
            marks = list(MARK.finditer(out))
            if not marks and stop != start:
                # A run that ended losing what it printed: its first call alone tells which.
                stop = start
                continue
            for m, following in zip(marks, marks[1:] + [None]):
                got[int(m.group(1))] = ('ran', out[m.end():following.start() if following else len(out)])
            last = int(marks[-1].group(1)) if marks else start
            block, ended, after = got.get(last, ('ran', out))[1].partition(b'@end\n')
            if status == 0 and ended:
                got[last] = ('ran', block + after + files)
                if stop == final:
                    break
            else:
                answer = stopped(tool, status, block + after, files, err)
                if answer[0] == 'exit' and stop != last:
                    # What a crash or a sanitizer's report cut short may belong to a later call:
                    # the last call seen runs again alone.
                    start = stop = last
                    continue
                got[last] = answer
            later = [n for n in mine if n > last]
            start, stop = (later[0], final) if later else (None, None)
    return answers


def stopped(tool, status, block, files, err):
    """The answer of a call that ended its program: its run-time error number and what it
    printed before the report, or its exit status and output (with a web program's files)."""
    pattern = run_both.COMPILED_REPORT if tool == 'compiled' else run_both.INTERPRETED_REPORT
    m = pattern.search(block)
    if status == 1 and m:
        number = int(m.group(1) if tool == 'compiled' else m.group(3))
        return ('error', number, block[:m.start()] + files, m.group(4).decode('utf-8', 'replace'))
    return ('exit', status, block + files, err[-300:])


def shown(answer):
    if answer is None:
        return 'no answer'
    if answer[0] == 'error':
        return 'run-time error %d "%s" after %r' % (answer[1], answer[3], answer[2][:200])
    if answer[0] == 'exit':
        return 'exit status %d, output %r %r' % (answer[1], answer[2][:200], answer[3])
    return repr(answer[1][:300])


def expected(name, tool, answer):
    """An answer's output as text, read through the intended differences."""
    text = answer.decode('utf-8', 'replace')
    for _, names, tools, pattern, replace in EXPECTED_DIFFERENCES:
        if (names is None or name in names) and tool in tools:
            text = pattern.sub(replace, text)
    return text


def faults(call, answers):
    """What is wrong with one call's answers, or nothing."""
    found = []
    mine = {tool: answers[tool].get(call.number) for tool in call.decls}
    for tool, answer in mine.items():
        if answer is None:
            found.append('%s: no answer' % tool)
            continue
        if b'stale-slot' in b''.join(x for x in answer[1:] if isinstance(x, bytes)):
            found.append('%s: the result is the text of the expression before the call: %s' % (tool, shown(answer)))
        if answer[0] == 'exit' and (answer[1] < 0 or answer[1] == 124 or 128 < answer[1] < 160):
            found.append('%s: ended on a signal: %s' % (tool, shown(answer)))
        elif answer[0] == 'exit' and re.search(rb'Sanitizer|runtime error: ', answer[3]):
            found.append('%s: a sanitizer report: %s' % (tool, shown(answer)))
    if found or None in mine.values():
        return found
    if len(mine) == 1 or call.name in CALLED_APART:
        for tool, answer in mine.items():
            if call.label == 'base' and answer[0] != 'ran' and call.name not in ENDS_THE_PROGRAM:
                found.append('%s: stops on ordinary arguments: %s' % (tool, shown(answer)))
        return found
    c, i = mine['compiled'], mine['interpreted']
    for _, name, label, tool in STOPS_IN_ONE_TOOL:
        if (call.name, call.label) == (name, label) and mine[tool][0] != 'ran' and \
                mine['interpreted' if tool == 'compiled' else 'compiled'][0] == 'ran':
            return found
    if c[0] == 'error' and i[0] == 'error':
        if i[1] not in ERROR_NUMBERS.get(c[1], ()):
            found.append('the run-time errors differ: compiled %s; interpreted %s' % (shown(c), shown(i)))
        elif expected(call.name, 'compiled', c[2]) != expected(call.name, 'interpreted', i[2]):
            found.append('the outputs before the error differ: compiled %s; interpreted %s' % (shown(c), shown(i)))
    elif c[0] != i[0] or (c[0] == 'exit' and not same_exit(c, i)) or \
            (c[0] == 'ran' and expected(call.name, 'compiled', c[1]) != expected(call.name, 'interpreted', i[1])):
        found.append('compiled %s; interpreted %s' % (shown(c), shown(i)))
    return found


def same_exit(c, i):
    """Whether two runs that ended without a run-time error report ended alike: with one status
    and output, or both with status 1 after a fatal message, which each tool words in its own
    report (row "run-time errors")."""
    return c[1] == i[1] and (c[1] == 1 or c[2] == i[2])


def table(header, only):
    decls = declarations(header)
    calls, left_out = [], {}
    names = list(dict.fromkeys(list(decls['compiled']) + list(decls['interpreted'])))
    for name in names:
        reason = excluded(name)
        if reason:
            left_out[name] = reason
            continue
        if only and name not in only:
            continue
        have = {tool: decls[tool][name] for tool in decls if name in decls[tool]}
        if len(have) == 2 and (name in CALLED_APART or not same_signature(name, have)):
            if name not in CALLED_APART:
                raise SystemExit('builtin_edges.py: %s is declared differently in the two sections and '
                                 'CALLED_APART does not say why' % name)
            for tool, decl in have.items():
                calls += calls_of(name, {tool: decl})
        else:
            calls += calls_of(name, have)
    for number, call in enumerate(calls):
        call.number = number
    return calls, left_out


def same_signature(name, have):
    if name in TAKEN_AS_INTERPRETED:
        return True
    (c_ret, c_params), (i_ret, i_params) = have['compiled'], have['interpreted']
    c_kinds = [kind(t, n) for t, n, _ in c_params]
    i_kinds = [kind(t, n) for t, n, _ in i_params]
    results = {kind(c_ret), kind(i_ret)}
    return c_kinds == i_kinds and (len(results) == 1 or name in EXPECTED_DIFFERENCES[0][1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', default=os.path.join(run_both.ROOT, 'build'))
    parser.add_argument('--only', action='append', default=[], help='only the calls of this built-in')
    parser.add_argument('--keep', help='keep the generated programs in this folder')
    parser.add_argument('helpers')
    options = parser.parse_args()
    run_both.DEFAULTS.update(run_both.build_settings(os.path.abspath(options.build)))
    # A run that hangs stops well before the suite's own limit.
    run_both.CPU_SECONDS = 60
    header = os.path.join(run_both.setting('NORV_STDLIB'), 'stdlib.norvh')
    calls, left_out = table(header, set(options.only))
    helpers_text = open(options.helpers, encoding='utf-8').read()
    # A function a call: 150 calls a program keep each program well inside the interpreter's limits.
    chunks = []
    for kind_of_program in ('console', 'web', 'embedded'):
        mine = [c for c in calls if group(c.name) == kind_of_program]
        chunks += [(mine[k:k + 150], kind_of_program == 'web') for k in range(0, len(mine), 150)]
    top = options.keep or tempfile.mkdtemp(prefix='norv-builtin-edges-')
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
            results = list(pool.map(lambda ix: run_chunk(helpers_text, chunks[ix][0], os.path.join(top, 'p%d' % ix),
                                                         chunks[ix][1]), range(len(chunks))))
    finally:
        if not options.keep:
            shutil.rmtree(top, ignore_errors=True)
    failures = 0
    for (chunk, _), answers in zip(chunks, results):
        for call in chunk:
            for problem in faults(call, answers):
                failures += 1
                print('%s: %s' % (call.describe(), problem))
    names = len({c.name for c in calls})
    print('%d calls of %d built-ins, %d failing; %d left out' % (len(calls), names, failures, len(left_out)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
