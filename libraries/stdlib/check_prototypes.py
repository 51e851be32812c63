#!/usr/bin/env python3
"""Checks that every external declaration of stdlib.norvh matches the runtime's real C prototype.

A Norv program calling each external function of the header's compiler section is compiled with
norv_compile; the prototypes it writes are then compiled, as C++ under -Werror, together with the
runtime's headers, and compared function by function, twice:
- as generated code calls it: every data pointer counts as one class (generated code passes the
  address of a value's bytes where the runtime names a var*), scalars and the result exactly;
- by the declared language types: each parameter of the real prototype must be the C type that
  stands for its language type (a var* for a string, a long* for a `ref int`, ...), so two
  pointer arguments in the wrong order fail too. A tree handle may be char* or unsigned char*.

usage: check_prototypes.py <norv_compile> <keyword file> <stdlib folder> <c++ compiler>
                           <include folder>...
"""
import os
import re
import subprocess
import sys
import tempfile

HEADERS = ['norv.h', 'norv_strings.h', 'norv_dates.h', 'norv_maths.h', 'norv_conversions.h', 'files.h',
           'web.h', 'sort.h', 'bitkey_tree_norv_interface.h']
# The database binding's header, checked once it is on the include path.
DB_HEADER = 'norv_db.h'
SCALARS = {'int': 'long', 'short_int': 'short', 'medium_int': 'int', 'byte': 'char', 'decimal': 'long',
           'float': 'float', 'double': 'double', 'long_double': 'long double', 'bool': 'char'}
# Language types the database binding takes as the address of an int_64.
INT_HANDLES = {'db_query_result', 'db_row'}
# Real prototypes that spell a parameter otherwise than its language type: the node handle of
# bst_get_key is a var*, and conv_to_latin_text takes its two values as char*.
SPELLED_OTHERWISE = {'bst_get_key': ['var *', 'var *', 'char *'],
                     'conv_to_latin_text': ['char *', 'char *', 'char *']}
EXTERNAL = re.compile(r'^<< external >> function (.+?) (\w+)\((.*)\);$')


def externals(header_text):
    """(name, [(is_ref, type)]) of every external declaration of the compiler section."""
    section = header_text.split('#if interpreter')[0]
    found = []
    for line in section.splitlines():
        m = EXTERNAL.match(line.strip())
        if not m:
            continue
        params = []
        for p in filter(None, (p.strip() for p in m.group(3).split(','))):
            words = p.split()
            is_ref = words[0] == 'ref'
            params.append((is_ref, ' '.join(words[1:-1] if is_ref else words[:-1])))
        found.append((m.group(2), params, m.group(1)))
    return found


def calling_program(functions):
    types = sorted({t for _, params, _ in functions for _, t in params})
    names = {t: 'v%d' % i for i, t in enumerate(types)}
    lines = ['include "stdlib.norvh";', '',
             'function int main(int argc, resizable array of string argv)', '{']
    lines += ['    var %s %s;' % (t, names[t]) for t in types]
    for name, params, _ in functions:
        args = ', '.join(('ref ' if r else '') + names[t] for r, t in params)
        lines.append('    %s(%s);' % (name, args))
    lines += ['    result = 0;', '}', '']
    return '\n'.join(lines)


def c_type(norv_type, is_ref=False):
    """The C type of the real prototype that stands for a parameter of this language type."""
    if norv_type in SCALARS:
        return SCALARS[norv_type] + (' *' if is_ref else '')
    if norv_type.startswith('link '):
        return 'char **' if is_ref else 'char *'
    if norv_type in INT_HANDLES:
        return 'long *'
    return 'var *'


def expected_parameters(params, result_type):
    """The real prototype's parameter list: a result area first for a result that is no scalar."""
    types = []
    if result_type != 'void' and result_type not in SCALARS and not result_type.startswith('link '):
        types.append(c_type(result_type))
    types += [c_type(t, r) for r, t in params]
    return types + ['char *']


def prototypes(c_text, names):
    wanted = {'_norv_' + n for n in names}
    protos = {}
    for line in c_text.splitlines():
        m = re.match(r'^\s*(.*?)\b(_norv_\w+)\( (.*char \*_norvsys_source_file_id_txt) \);$', line)
        if m and m.group(2) in wanted:
            protos[m.group(2)] = (m.group(1).strip(), m.group(3))
    return protos


CHECK_PRELUDE = r'''
#include <type_traits>
namespace norv_check {
template <class T> struct abi { using type = T; };
template <class T> struct abi<T *> { using type = void *; };
template <class T> using abi_t = typename abi<std::remove_cv_t<T>>::type;
template <class F> struct sig;
template <class R, class... A> struct sig<R(A...)> { using type = abi_t<R>(abi_t<A>...); };
template <class F, class G> constexpr bool same = std::is_same_v<typename sig<F>::type, typename sig<G>::type>;
template <class T> struct handle { using type = T; };
template <> struct handle<unsigned char *> { using type = char *; };
template <class F> struct params;
template <class R, class... A> struct params<R(A...)> { using type = void(typename handle<A>::type...); };
template <class F, class G> constexpr bool same_params = std::is_same_v<typename params<F>::type, G>;
}
'''


def check_source(protos, expected):
    out = ['#include "%s"' % h for h in HEADERS]
    out.append('#if __has_include("%s")\n#include "%s"\n#define NORV_CHECK_DB 1\n#endif' % (DB_HEADER, DB_HEADER))
    out.append(CHECK_PRELUDE)
    for c_name in sorted(protos):
        ret, params = protos[c_name]
        db = c_name.startswith('_norv_db_') or c_name == '_norv_norv_mysql_init'
        if db:
            out.append('#ifdef NORV_CHECK_DB')
        out.append('using generated%s = %s(%s);' % (c_name, ret, params.strip()))
        out.append('static_assert(norv_check::same<decltype(%s), generated%s>, '
                   '"%s: the declaration in stdlib.norvh does not match the runtime");' % (c_name, c_name, c_name))
        out.append('static_assert(norv_check::same_params<decltype(%s), void(%s)>, '
                   '"%s: the runtime takes other types than the language types of stdlib.norvh");'
                   % (c_name, ', '.join(expected[c_name]), c_name))
        if db:
            out.append('#endif')
    return '\n'.join(out) + '\n'


def main(argv):
    compiler, language_file, stdlib_dir, cxx = argv[1:5]
    include_dirs = argv[5:]
    with open(os.path.join(stdlib_dir, 'stdlib.norvh')) as f:
        functions = externals(f.read())
    with tempfile.TemporaryDirectory() as work:
        program = os.path.join(work, 'calls.norv')
        with open(program, 'w') as f:
            f.write(calling_program(functions))
        c_file = os.path.join(work, 'calls.c')
        run = subprocess.run([compiler, program, ':o' + c_file, ':I' + stdlib_dir,
                              ':source_code_language_file=' + language_file, ':no_show_warnings'],
                             cwd=work, capture_output=True, text=True)
        if run.returncode != 0:
            sys.stdout.write(run.stdout + run.stderr)
            print('norv_compile failed on the calling program')
            return 1
        with open(c_file) as f:
            protos = prototypes(f.read(), [n for n, _, _ in functions])
        missing = sorted({'_norv_' + n for n, _, _ in functions} - set(protos))
        if missing:
            print('no prototype written for: ' + ', '.join(missing))
            return 1
        check = os.path.join(work, 'check.cpp')
        with open(check, 'w') as f:
            expected = {'_norv_' + n: SPELLED_OTHERWISE.get(n) or expected_parameters(p, r) for n, p, r in functions}
            f.write(check_source(protos, expected))
        cmd = [cxx, '-std=c++20', '-fsyntax-only', '-Wall', '-Wextra', '-Werror'] + \
              ['-I' + d for d in include_dirs] + [check]
        run = subprocess.run(cmd, capture_output=True, text=True)
        sys.stdout.write(run.stdout + run.stderr)
        if run.returncode != 0:
            print('stdlib.norvh does not match the runtime\'s prototypes')
            return 1
    print('%d external declarations match the runtime' % len(functions))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
