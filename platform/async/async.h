#pragma once
// Everything a task needs: Task, Scope, run_blocking, sleep and from_callback.

#include "platform/async/blocking.h"
#include "platform/async/completion.h"
#include "platform/async/pool.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"
#include "platform/async/timer.h"
