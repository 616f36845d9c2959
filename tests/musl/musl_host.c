/* A small LV2 host in plain C, built once against musl and once against
 * glibc, so that the plug-in library is loaded and run by either C library's
 * loader and maths library and the two outputs can be compared bit for bit.
 *
 * It loads the library with dlopen, takes the one descriptor, instantiates
 * at 48000 Hz and, for each of a few control settings and each of a few
 * block sizes, activates the instance and runs a plucked-string phrase
 * through it, then writes every output sample, as raw floats in the
 * machine's byte order, to OUTPUT. The phrase is made with additions,
 * multiplications and integer noise only, no maths-library call, so that
 * both builds feed the plug-in the same bits.
 *   musl_host LIBRARY OUTPUT
 */

#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <lv2/core/lv2.h>

#define RATE 48000.0
#define SOUNDING 28800 /* 0.6 s of strings, */
#define LENGTH 43200   /* then silence long enough for the silence gate to close */

enum { PORT_INPUT, PORT_OUTPUT, PORT_BASS, PORT_MID, PORT_TREBLE, PORT_GAIN, PORT_LEVEL, PORT_BRIGHT, PORT_COUNT };
#define CONTROL_COUNT (PORT_COUNT - PORT_BASS)

struct setting {
    const char* name;
    float controls[CONTROL_COUNT]; /* bass, mid, treble, gain, level (dB), bright */
    int automated;                 /* gain, level and bright move between blocks */
    int inPlace;                   /* input and output one buffer */
};

static const struct setting settings[] = {
    {"defaults", {5.0f, 5.0f, 5.0f, 3.0f, 0.0f, 0.0f}, 0, 0},
    {"cranked", {6.0f, 4.0f, 8.0f, 11.0f, -6.0f, 1.0f}, 0, 0},
    {"scooped", {9.0f, 1.0f, 8.5f, 7.0f, 3.0f, 0.0f}, 0, 1},
    {"automated", {5.0f, 5.0f, 5.0f, 3.0f, 0.0f, 0.0f}, 1, 0},
};

/* 1: the smallest; 17: one more than the control interval; 256 and 1024 as
 * hosts commonly use. */
static const uint32_t blockSizes[] = {1, 17, 256, 1024};

/* A plucked-string phrase: each string a delay line of one period filled
 * with low-passed noise and fed back through a two-point average with loss. */
static void makePhrase(float* phrase) {
    static const struct {
        uint32_t start;  /* sample */
        uint32_t period; /* samples: 48000 / frequency */
        float velocity;
        float loss;
    } notes[] = {
        {0, 582, 1.0f, 0.9990f},     {960, 388, 0.9f, 0.9985f},   {1920, 291, 0.8f, 0.9985f},
        {2880, 245, 0.8f, 0.9980f},  {3840, 194, 0.7f, 0.9980f},  {4800, 146, 0.7f, 0.9975f},
        {14400, 218, 0.9f, 0.9980f}, {19200, 163, 1.0f, 0.9975f}, {24000, 109, 0.9f, 0.9970f},
    };
    static float line[600];
    uint32_t noise = 0x2545f491u;
    memset(phrase, 0, LENGTH * sizeof *phrase);
    for (size_t k = 0; k < sizeof notes / sizeof notes[0]; ++k) {
        const uint32_t period = notes[k].period;
        float smoothed = 0.0f;
        for (uint32_t n = 0; n < period; ++n) {
            noise = noise * 1664525u + 1013904223u;
            const float white = (float)(noise >> 8) / 8388608.0f - 1.0f;
            smoothed = 0.6f * smoothed + 0.4f * white;
            line[n] = smoothed * notes[k].velocity;
        }
        uint32_t position = 0;
        for (uint32_t i = notes[k].start; i < SOUNDING; ++i) {
            const uint32_t next = position + 1 == period ? 0 : position + 1;
            const float out = line[position];
            line[position] = notes[k].loss * 0.5f * (line[position] + line[next]);
            position = next;
            phrase[i] += 0.1f * out;
        }
    }
}

/* The automated setting's controls before block `block`: gain sweeps its
 * range in steps, level jumps, bright toggles. */
static void automate(float* controls, uint32_t block) {
    controls[PORT_GAIN - PORT_BASS] = (float)(block % 23) * 0.5f;
    controls[PORT_LEVEL - PORT_BASS] = block / 7 % 2 ? -20.0f : 6.0f;
    controls[PORT_BRIGHT - PORT_BASS] = block / 11 % 2 ? 1.0f : 0.0f;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s LIBRARY OUTPUT\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "%s: dlopen: %s\n", argv[0], dlerror());
        return 1;
    }
    LV2_Descriptor_Function entry = (LV2_Descriptor_Function)dlsym(library, "lv2_descriptor");
    const LV2_Descriptor* descriptor = entry != NULL ? entry(0) : NULL;
    if (descriptor == NULL) {
        fprintf(stderr, "%s: no descriptor in %s\n", argv[0], argv[1]);
        return 1;
    }
    const LV2_Feature* const features[] = {NULL};
    LV2_Handle instance = descriptor->instantiate(descriptor, RATE, "", features);
    if (instance == NULL) {
        fprintf(stderr, "%s: instantiate failed\n", argv[0]);
        return 1;
    }

    static float phrase[LENGTH];
    static float input[LENGTH];
    static float output[LENGTH];
    makePhrase(phrase);
    FILE* file = fopen(argv[2], "wb");
    if (file == NULL) {
        fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }

    float controls[CONTROL_COUNT];
    for (uint32_t port = PORT_BASS; port < PORT_COUNT; ++port)
        descriptor->connect_port(instance, port, &controls[port - PORT_BASS]);
    size_t written = 0;
    int status = 0;
    for (size_t s = 0; s < sizeof settings / sizeof settings[0] && status == 0; ++s) {
        const struct setting* setting = &settings[s];
        for (size_t b = 0; b < sizeof blockSizes / sizeof blockSizes[0]; ++b) {
            memcpy(controls, setting->controls, sizeof controls);
            memcpy(input, phrase, sizeof input);
            descriptor->activate(instance);
            float* out = setting->inPlace ? input : output;
            uint32_t block = 0;
            for (uint32_t done = 0; done < LENGTH; done += blockSizes[b], ++block) {
                const uint32_t count = LENGTH - done < blockSizes[b] ? LENGTH - done : blockSizes[b];
                if (setting->automated)
                    automate(controls, block);
                descriptor->connect_port(instance, PORT_INPUT, input + done);
                descriptor->connect_port(instance, PORT_OUTPUT, out + done);
                descriptor->run(instance, count);
            }
            descriptor->deactivate(instance);

            /* A library that produced nothing, or something not finite, would
             * compare equal under both C libraries all the same. */
            int sounding = 0;
            for (uint32_t n = 0; n < LENGTH; ++n) {
                if (out[n] - out[n] != 0.0f) {
                    fprintf(stderr, "%s: %s, block %u: sample %u is not finite\n", argv[0], setting->name,
                            (unsigned)blockSizes[b], (unsigned)n);
                    status = 1;
                    break;
                }
                sounding |= out[n] != 0.0f;
            }
            if (!sounding) {
                fprintf(stderr, "%s: %s, block %u: silent output\n", argv[0], setting->name, (unsigned)blockSizes[b]);
                status = 1;
            }
            if (fwrite(out, sizeof *out, LENGTH, file) != LENGTH)
                status = 1;
            written += LENGTH;
        }
    }
    descriptor->cleanup(instance);
    if (fclose(file) != 0)
        status = 1;
    if (status == 0)
        printf("%s: %zu samples written to %s\n", descriptor->URI, written, argv[2]);
    return status;
}
