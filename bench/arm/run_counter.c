/* A QEMU TCG plug-in (qemu-aarch64, plug-in API 1 as in QEMU 7.2) that counts
 * what the plug-in's LV2 run executes, callees included: instructions, FDIVs
 * and loads, and the number of calls; and, if asked, writes the instruction
 * words that run executed in a stretch of its calls, in order, for a
 * pipeline model.
 *
 * The library is loaded with dlopen, so where run lies is known only inside
 * the guest: fixed_pass announces the run function's address through a
 * getpid system call with a marker in its first argument (the kernel ignores
 * both). Counting starts when a block at that address begins, and follows
 * the call depth: every executed call (BL, BLR) goes one deeper, every RET
 * one back; at depth zero run has returned. A call through the PLT (exp from
 * libm, say) branches on without a call of its own and returns to run, so it
 * is counted as run's, as the host's profiler counts it. A64 ends every
 * translation block at a branch, and nothing in run faults, so each block
 * runs whole and is counted once, when it starts.
 *
 * One guest thread: fixed_pass runs a single instance on its main thread.
 *
 *   -plugin run_counter.so[,out=FILE][,trace=FILE,trace_from=CALL,trace_calls=N]
 * out: where the counts go (stderr by default), one "name value" a line.
 * trace: the words of calls trace_from .. trace_from + N - 1 (the first call
 * is 0), one a line as the four bytes llvm-mc --disassemble reads. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "a64_decode.h"
#include "qemu_plugin_api.h"

QEMU_PLUGIN_EXPORT int qemu_plugin_version = FERNWICK_QEMU_PLUGIN_VERSION;

/* The marker in the announcing getpid call: "fern" in ASCII. */
#define RUN_MARKER 0x6665726eu
#define AARCH64_GETPID 172

struct block {
    uint64_t vaddr;
    uint32_t instructions;
    uint32_t fdivs;
    uint32_t loads;
    int32_t depth_change; /* calls minus returns */
    uint32_t* words;      /* kept only when tracing */
};

static uint64_t run_entry;
static int64_t depth;
static uint64_t calls, instructions, fdivs, loads;
static uint64_t traced_calls, traced_instructions;
static int tracing_now;

static const char* out_path;
static FILE* trace_file;
static uint64_t trace_from, trace_calls;

static void block_executed(unsigned int vcpu_index, void* userdata) {
    (void)vcpu_index;
    const struct block* b = userdata;
    if (depth == 0) {
        if (run_entry == 0 || b->vaddr != run_entry)
            return;
        tracing_now = trace_file != NULL && calls >= trace_from && calls - trace_from < trace_calls;
        if (tracing_now)
            ++traced_calls;
        ++calls;
        depth = 1;
    }
    instructions += b->instructions;
    fdivs += b->fdivs;
    loads += b->loads;
    if (tracing_now) {
        traced_instructions += b->instructions;
        for (uint32_t i = 0; i < b->instructions; ++i) {
            const uint32_t w = b->words[i];
            fprintf(trace_file, "0x%02x 0x%02x 0x%02x 0x%02x\n", w & 0xffu, (w >> 8) & 0xffu, (w >> 16) & 0xffu,
                    w >> 24);
        }
    }
    depth += b->depth_change;
    if (depth < 0) /* a return out of run's caller: cannot happen in a whole block; start over */
        depth = 0;
}

static void block_translated(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
    (void)id;
    const size_t n = qemu_plugin_tb_n_insns(tb);
    /* Blocks are translated again after a cache flush; the old records are
     * not freed, as generated code may still point at them. */
    struct block* b = calloc(1, sizeof *b);
    if (b == NULL)
        abort();
    b->vaddr = qemu_plugin_tb_vaddr(tb);
    b->instructions = (uint32_t)n;
    if (trace_file != NULL && (b->words = malloc(n * sizeof *b->words)) == NULL)
        abort();
    for (size_t i = 0; i < n; ++i) {
        const struct qemu_plugin_insn* insn = qemu_plugin_tb_get_insn(tb, i);
        uint32_t w = 0;
        if (qemu_plugin_insn_size(insn) == sizeof w)
            memcpy(&w, qemu_plugin_insn_data(insn), sizeof w);
        b->fdivs += a64_is_fdiv(w);
        b->loads += a64_is_load(w);
        b->depth_change += a64_is_call(w) - a64_is_return(w);
        if (b->words != NULL)
            b->words[i] = w;
    }
    qemu_plugin_register_vcpu_tb_exec_cb(tb, block_executed, QEMU_PLUGIN_CB_NO_REGS, b);
}

static void system_call(qemu_plugin_id_t id, unsigned int vcpu_index, int64_t num, uint64_t a1, uint64_t a2,
                        uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8) {
    (void)id, (void)vcpu_index, (void)a3, (void)a4, (void)a5, (void)a6, (void)a7, (void)a8;
    if (num == AARCH64_GETPID && a1 == RUN_MARKER)
        run_entry = a2;
}

static void finished(qemu_plugin_id_t id, void* userdata) {
    (void)id, (void)userdata;
    FILE* out = out_path != NULL ? fopen(out_path, "w") : stderr;
    if (out == NULL) {
        fprintf(stderr, "run_counter: cannot write %s\n", out_path);
        return;
    }
    fprintf(out,
            "run_entry 0x%" PRIx64 "\ncalls %" PRIu64 "\ninstructions %" PRIu64 "\nfdiv %" PRIu64 "\nloads %" PRIu64
            "\n",
            run_entry, calls, instructions, fdivs, loads);
    if (trace_file != NULL) {
        fprintf(out, "traced_calls %" PRIu64 "\ntraced_instructions %" PRIu64 "\n", traced_calls, traced_instructions);
        fclose(trace_file);
        trace_file = NULL;
    }
    if (out != stderr)
        fclose(out);
}

static int number(const char* text, uint64_t* value) {
    char* end;
    *value = strtoull(text, &end, 0);
    return *text != '\0' && *end == '\0';
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info, int argc, char** argv) {
    if (info->system_emulation || strcmp(info->target_name, "aarch64") != 0) {
        fprintf(stderr, "run_counter: for qemu-aarch64 (user mode) only\n");
        return -1;
    }
    const char* trace_path = NULL;
    trace_calls = 1;
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        int ok = 1;
        if (strncmp(a, "out=", 4) == 0)
            out_path = a + 4;
        else if (strncmp(a, "trace=", 6) == 0)
            trace_path = a + 6;
        else if (strncmp(a, "trace_from=", 11) == 0)
            ok = number(a + 11, &trace_from);
        else if (strncmp(a, "trace_calls=", 12) == 0)
            ok = number(a + 12, &trace_calls);
        else
            ok = 0;
        if (!ok) {
            fprintf(stderr, "run_counter: unknown argument %s\n", a);
            return -1;
        }
    }
    if (trace_path != NULL && (trace_file = fopen(trace_path, "w")) == NULL) {
        fprintf(stderr, "run_counter: cannot write %s\n", trace_path);
        return -1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, block_translated);
    qemu_plugin_register_vcpu_syscall_cb(id, system_call);
    qemu_plugin_register_atexit_cb(id, finished, NULL);
    return 0;
}
