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

# vexaplot-page.js and vexaplot-page.wasm are the program in the page (web/vexaplot.html),
# on the page's own thread, with ASYNCIFY, by which the program's waits hand the thread
# back to the browser. Without threads it runs in any page; the build with threads
# (vexaplot-page-threads.js, .wasm, .worker.js) runs where the page is cross-origin
# isolated, and the page chooses. The page's script (web/vexaplot_page.js) goes in
# front of the loader; the program's folder lives in IndexedDB.
add_executable(vexaplot_page src/web/page_main.cpp)
target_compile_options(vexaplot_page PRIVATE ${VEXAPLOT_WARNINGS})
target_link_libraries(vexaplot_page PRIVATE vexaplot_web)
target_link_options(vexaplot_page PRIVATE
  -sENVIRONMENT=web,worker -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=1048576 -sALLOW_MEMORY_GROWTH=1
  -sMAXIMUM_MEMORY=2GB -sFORCE_FILESYSTEM=1 -lidbfs.js -sTOTAL_STACK=4MB
  --pre-js ${PROJECT_SOURCE_DIR}/web/vexaplot_page.js)
set_property(TARGET vexaplot_page APPEND PROPERTY LINK_DEPENDS
             ${PROJECT_SOURCE_DIR}/web/vexaplot_page.js)
if(VEXAPLOT_WEB_THREADS)
  set_target_properties(vexaplot_page PROPERTIES OUTPUT_NAME vexaplot-page-threads)
  target_compile_definitions(vexaplot_page PRIVATE VEXAPLOT_PAGE_THREADS=1)
  # The render engine's workers (one fewer than the cores) and a poster's band
  # workers (one per core), its background thread and its progress thread must all be
  # waiting in the pool: a worker started later comes up only once the page's thread
  # is free, which a waiting thread never makes it.
  target_link_options(vexaplot_page PRIVATE
    "-sPTHREAD_POOL_SIZE=navigator.hardwareConcurrency*2+2" -Wno-pthreads-mem-growth)
else()
  set_target_properties(vexaplot_page PROPERTIES OUTPUT_NAME vexaplot-page)
  target_compile_definitions(vexaplot_page PRIVATE VEXAPLOT_PAGE_THREADS=0)
endif()

# The exact kernels' benchmark under node, one thread (bench/kernel_side_bench.cpp).
if(VEXAPLOT_WEB_THREADS)
  add_executable(vexaplot_kernel_bench bench/kernel_side_bench.cpp)
  target_compile_options(vexaplot_kernel_bench PRIVATE ${VEXAPLOT_WARNINGS})
  target_link_libraries(vexaplot_kernel_bench PRIVATE vexaplot_kernel)
  target_link_options(vexaplot_kernel_bench PRIVATE
    -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1 -sALLOW_MEMORY_GROWTH=1
    -Wno-pthreads-mem-growth --pre-js ${PROJECT_SOURCE_DIR}/web/node_pre.js)
endif()
