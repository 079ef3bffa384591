# What nios2-elf-gdb sees of the kernel's tasks at each stop in checkpoint():
# the lists walked in the order the FreeRTOS task definition walks them
# (pxReadyTasksLists[0] to [configMAX_PRIORITIES-1], xDelayedTaskList1,
# xDelayedTaskList2, xSuspendedTaskList, xTasksWaitingTermination), every
# task's TCB address, name, priority and state, and the running task:
#   stop N step S
#   task ADDRESS NAME PRIORITY STATE
#   current ADDRESS NAME PRIORITY
# The state is FreeRTOS's: running for pxCurrentTCB, ready when the event
# item is in xPendingReadyList, else by the list holding the state item
# (a suspended-list task waiting on an event is blocked).
set pagination off
set confirm off

define showtask
  set $t = (TCB_t *)$arg0
  set $sl = $t->xStateListItem.pxContainer
  set $el = $t->xEventListItem.pxContainer
  printf "task %08x %s %d ", $t, $t->pcTaskName, $t->uxPriority
  if $t == pxCurrentTCB
    printf "running\n"
  else
    if $el == &xPendingReadyList
      printf "ready\n"
    else
      if $sl == &xDelayedTaskList1 || $sl == &xDelayedTaskList2
        printf "blocked\n"
      else
        if $sl == &xSuspendedTaskList
          if $el != 0
            printf "blocked\n"
          else
            printf "suspended\n"
          end
        else
          if $sl == &xTasksWaitingTermination || $sl == 0
            printf "deleted\n"
          else
            printf "ready\n"
          end
        end
      end
    end
  end
end

define walklist
  set $end = (ListItem_t *)&($arg0)->xListEnd
  set $item = ($arg0)->xListEnd.pxNext
  while $item != $end
    showtask $item->pvOwner
    set $item = $item->pxNext
  end
end

define walk
  printf "stop %d step %d\n", $arg0, step
  set $p = 0
  while $p < sizeof(pxReadyTasksLists) / sizeof(pxReadyTasksLists[0])
    walklist &pxReadyTasksLists[$p]
    set $p = $p + 1
  end
  walklist &xDelayedTaskList1
  walklist &xDelayedTaskList2
  walklist &xSuspendedTaskList
  walklist &xTasksWaitingTermination
  printf "current %08x %s %d\n", pxCurrentTCB, pxCurrentTCB->pcTaskName, pxCurrentTCB->uxPriority
end

break checkpoint
continue
# The stop is at checkpoint's entry: step holds the previous step, so each
# walk runs after checkpoint returned.
finish
walk 1
continue
finish
walk 2
continue
finish
walk 3
continue
finish
walk 4
continue
finish
walk 5
continue
finish
walk 6
kill
