/* The desktop program's file job: one file recoded in one of the six
 * directions into another, chunk by chunk, reporting to its caller after
 * every chunk and asking it whether to go on. A stop always falls between
 * whole chunks, and every finished chunk is in the output before the job
 * returns. Unlike the jobs of file.h the output is written in place. */
#ifndef RUCONV_JOB_H
#define RUCONV_JOB_H

#include "ruconv/common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The bytes of one chunk; the last chunk may be shorter. */
#define RUCONV_JOB_CHUNK 10000

/* What the caller wants after a chunk. */
typedef enum ruconv_job_request {
    RUCONV_JOB_CONTINUE = 0,
    RUCONV_JOB_INTERRUPT = 1, /* stop now: the user asked */
    RUCONV_JOB_ABANDON = 2    /* stop now: the caller is going away */
} ruconv_job_request;

/* How the job ended. */
typedef enum ruconv_job_outcome {
    RUCONV_JOB_FINISHED = 0,    /* every byte written */
    RUCONV_JOB_INTERRUPTED = 1, /* stopped at an interrupt; whole chunks written */
    RUCONV_JOB_ABANDONED = 2,   /* stopped at an abandon; whole chunks written */
    RUCONV_JOB_FAILED = 3       /* see failure */
} ruconv_job_outcome;

/* The caller's side; every function may be null. */
typedef struct ruconv_job_callbacks {
    void* context; /* handed to every call */
    /* Both files are open; length bytes are to be recoded. */
    void (*started)(void* context, uint64_t length);
    /* The first position bytes are done; percent is ruconv_percent(position,
     * length). Once a chunk, before the chunk's stop_requested. */
    void (*progressed)(void* context, uint64_t position, int percent);
    /* Asked after every chunk (once for an empty file): a ruconv_job_request. */
    int (*stop_requested)(void* context);
} ruconv_job_callbacks;

typedef struct ruconv_job_result {
    ruconv_job_outcome outcome;
    /* RUCONV_OK, or when outcome is FAILED: OPEN_INPUT, SAME_FILE or CREATE
     * (nothing done), READ, WRITE or FINISH (the output holds written of
     * length bytes). */
    ruconv_status failure;
    int failed_output;  /* the failure concerns the output file, else the input */
    int system_error;   /* errno of the failure; 0 when it has none */
    char reason[160];   /* why, as an English sentence; "" without a failure */
    int interrupted;    /* stopped at an interrupt with every finished chunk in
                         * the file, also when finishing the file failed after */
    uint64_t written;   /* bytes in the output */
    uint64_t length;    /* of the input, once it is open */
} ruconv_job_result;

/* trunc(100 * position / length); 0 for an empty file. */
RUCONV_API int ruconv_percent(uint64_t position, uint64_t length);

/* input recoded in direction into output. Gives result->failure, or
 * RUCONV_ERROR_ARGUMENT (null paths or result, a direction outside 1..6)
 * and RUCONV_ERROR_MEMORY without running. callbacks may be null. */
RUCONV_API ruconv_status ruconv_job_run(const char* input, const char* output, int direction,
                                        const ruconv_job_callbacks* callbacks, ruconv_job_result* result);

#ifdef __cplusplus
}
#endif

#endif
