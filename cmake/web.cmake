# The WebAssembly targets, built by scripts/build-web.sh with Debian's emscripten.
#
# vexaplot (vexaplot.js and vexaplot.wasm) is the program under node: the same command
# line as the native program (--headless --script FILE, render, zoom), with the host's
# real files through NODERAWFS and threads as node workers. The threads exist only while
# the program runs: the runtime ends with main, which ends every worker with it.
target_link_options(vexaplot PRIVATE
  -sENVIRONMENT=node,worker -sNODERAWFS=1 -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1
  -sMAXIMUM_MEMORY=2GB -sTOTAL_STACK=4MB --pre-js ${PROJECT_SOURCE_DIR}/web/node_pre.js)
set_property(TARGET vexaplot APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/web/node_pre.js)
if(VEXAPLOT_WEB_THREADS)
  # Every thread the program may start at once must be waiting in the pool, because a
  # worker the runtime starts later comes up only after the program's thread yields,
  # which a waiting thread never does: the render engine's workers (up to four per
  # core), an export's band workers, its background thread and its progress thread.
  target_link_options(vexaplot PRIVATE
    "-sPTHREAD_POOL_SIZE=require('os').cpus().length*4+3" -Wno-pthreads-mem-growth)
endif()
