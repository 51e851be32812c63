// Registers: the numbered temporaries of a generated C function, their allocation with per-function
// high-water counts, their declarations at the function's head and their release at its end.
#include "decl_util.h"
#include "scanner.h"

namespace norvc {

namespace {

// Declaration and start value of register <k> per kind; "%s" stands for the register's name.
struct KindSpelling {
    const char *name;
    const char *declaration_prefix;  // followed by the register's name and ";"
};

constexpr KindSpelling kKinds[kRegisterKinds] = {
    {"o", "char "},  {"s", "char "},          {"p", "char *"}, {"i", "long int  "}, {"ld", "long double  "},
    {"b", "char  "}, {"n", "double  "},        {"d", "long int  "}, {"f", "float  "},  {"si", "short int  "},
    {"mi", "int  "},
};

int64 allocate(Compile &c, RegisterKind k) {
    int64 n = c.decl.avail(k)++;
    if (FunctionDetails *f = c.decl.current_function) {
        if (f->count(k) < c.decl.avail(k)) f->count(k) = c.decl.avail(k);
    }
    return n;
}

}  // namespace

const char *register_kind_name(RegisterKind k) { return kKinds[static_cast<int>(k)].name; }

std::string register_name(RegisterKind k, int64 number) {
    return std::string("_norvsys_register_") + register_kind_name(k) + "_" + std::to_string(number);
}

RegisterKind register_kind_of(Compile &c, const std::string &t) {
    const ScanState &s = c.scan;
    // Each number travels in a register of its own C type: a function written in the language
    // reads its argument through a pointer to that type (a byte through a char *, as a bool).
    if (t == s.token_text_short_int) return RegisterKind::si;
    if (t == s.token_text_medium_int) return RegisterKind::mi;
    if (t == s.token_text_byte) return RegisterKind::b;
    if (is_int_type(c, t)) return RegisterKind::i;
    if (t == s.token_text_float) return RegisterKind::f;
    if (t == s.token_text_double) return RegisterKind::n;
    if (t == s.token_text_bool) return RegisterKind::b;
    if (t == s.token_text_long_double) return RegisterKind::ld;
    if (t == s.token_text_decimal) return RegisterKind::d;
    return RegisterKind::s;
}

int64 alloc_register(Compile &c, const std::string &type1) { return allocate(c, register_kind_of(c, type1)); }
int64 alloc_register_s(Compile &c) { return allocate(c, RegisterKind::s); }
int64 alloc_register_p(Compile &c) { return allocate(c, RegisterKind::p); }
int64 alloc_register_i(Compile &c) { return allocate(c, RegisterKind::i); }
int64 alloc_register_ld(Compile &c) { return allocate(c, RegisterKind::ld); }
int64 alloc_register_b(Compile &c) { return allocate(c, RegisterKind::b); }
int64 alloc_register_n(Compile &c) { return allocate(c, RegisterKind::n); }
int64 alloc_register_d(Compile &c) { return allocate(c, RegisterKind::d); }
int64 alloc_register_f(Compile &c) { return allocate(c, RegisterKind::f); }

int64 alloc_register_o(Compile &c, const std::string &type1, int64 size) {
    DeclState &d = c.decl;
    int64 n = d.avail(RegisterKind::o)++;
    if (static_cast<int64>(d.register_o_type.size()) <= n) {
        d.register_o_type.resize(n + 1);
        d.register_o_size.resize(n + 1);
    }
    d.register_o_type[n] = type1;
    d.register_o_size[n] = size;
    if (FunctionDetails *f = d.current_function) {
        f->register_o_types.push_back(type1);
        f->register_o_sizes.push_back(size);
        f->count(RegisterKind::o)++;
        // The register is declared in the function's frame, with its locals.
        take_storage_room(c, f, size);
    }
    return n;
}

void reset_statement_registers(Compile &c) {
    for (int k = 0; k < kRegisterKinds; ++k) {
        if (static_cast<RegisterKind>(k) != RegisterKind::o) c.decl.avail_register[k] = 0;
    }
}

void reset_all_registers(Compile &c) {
    for (int64 &a : c.decl.avail_register) a = 0;
    c.decl.register_o_type.clear();
    c.decl.register_o_size.clear();
}

void declare_registers2(Compile &c, FunctionDetails &function) {
    for (int k = 0; k < kRegisterKinds; ++k) {
        const RegisterKind kind = static_cast<RegisterKind>(k);
        for (int64 r = 0; r < function.count(kind); ++r) {
            const std::string name = register_name(kind, r);
            switch (kind) {
                case RegisterKind::o: {
                    int64 size = r < static_cast<int64>(function.register_o_sizes.size()) ? function.register_o_sizes[r] : 0;
                    write_output_text(c, declutil::raw_storage_declaration(name, size));
                    write_output_text(c, "memset( " + name + ", 0, " + std::to_string(size) + ");");
                    break;
                }
                case RegisterKind::s:
                    write_output_text(c, "char " + name + "[152];");
                    write_output_text(c, "((var *) " + name + ")->var_type = VAR_EMPTY;");
                    break;
                case RegisterKind::p:
                    write_output_text(c, "char *" + name + ";");
                    write_output_text(c, name + " = NULL;");
                    break;
                default:
                    write_output_text(c, kKinds[k].declaration_prefix + name + ";");
                    break;
            }
        }
    }
}

void free_registers(Compile &c, int64) {
    FunctionDetails *f = c.decl.current_function;
    if (f == nullptr) return;
    const int64 count_s = f->count(RegisterKind::s);
    const int64 count_o = f->count(RegisterKind::o);
    if (count_s == 0 && count_o == 0) return;
    const int64 p = alloc_register_p(c);
    const std::string pos = c_string_escape(c.scan.gsource_file_id_txt);
    for (int64 k = 0; k < count_s; ++k) {
        const std::string v = "((var *) " + register_name(RegisterKind::s, k) + ")";
        write_output_text(c, "if ((" + v + "->var_type == VAR_STRING && " + v +
                                 "->storage_type == VAR_DYNAMIC_STORAGE) || " + v + "->var_type == VAR_BINARY)");
        write_output_text(c, "\tfree_curr_mem_1( (var *) " + register_name(RegisterKind::s, k) + ", \"" + pos + "\" );");
    }
    for (int64 k = 0; k < count_o; ++k) {
        std::string text;
        int64 pos_inc = 0;
        const std::string &type = k < static_cast<int64>(c.decl.register_o_type.size()) ? c.decl.register_o_type[k]
                                                                                          : f->register_o_types[k];
        free_data_type(c, type, p, text, pos_inc);
        if (text.empty()) continue;
        write_output_text(c, register_name(RegisterKind::p, p) + " = " + register_name(RegisterKind::o, k) + ";");
        write_output_text(c, text);
    }
}

}  // namespace norvc
