# Stages the one-file card player (web/build's yulecard-card.html) in the run
# folder, where yulecard-make -o CARD.html reads it; takes a stale copy away
# when the player is gone, so the run folder never holds an old one.
#   cmake -DPLAYER=FILE -DRUN_DIR=DIR -P StageCardPlayer.cmake
set(staged ${RUN_DIR}/yulecard-card.html)
if(EXISTS "${PLAYER}" AND NOT IS_DIRECTORY "${PLAYER}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${PLAYER}" "${staged}"
                  COMMAND_ERROR_IS_FATAL ANY)
elseif(EXISTS "${staged}")
  file(REMOVE "${staged}")
  message(STATUS "No card player at ${PLAYER} (bash web/build makes it): "
                 "removed the stale ${staged}")
endif()
