/* Starts one thread and waits for it: the configuration runs this under the
   cross build's emulator to learn whether threaded tests can run there. */
#include <pthread.h>

static void* nothing(void* argument) { return argument; }

int main(void) {
    pthread_t thread;
    if (pthread_create(&thread, 0, nothing, 0) != 0)
        return 1;
    return pthread_join(thread, 0) != 0;
}
