# The rooms of src/ and the rooms each may include, besides its own. A room reaches
# only downwards: the arithmetic and the published facts at the bottom, the virtual PC
# and its DOS files above them, the run-time services, the program's state and parts,
# the export beside the program, and the hosts and the command line on top. The build
# checks every include of src/ against this table (check_layers.cmake).
set(VEXAPLOT_LAYER_common "")
set(VEXAPLOT_LAYER_hardware common)
set(VEXAPLOT_LAYER_kernel "")
set(VEXAPLOT_LAYER_plane "")
set(VEXAPLOT_LAYER_deep common kernel plane)
set(VEXAPLOT_LAYER_dos common hardware)
set(VEXAPLOT_LAYER_pc common hardware dos)
set(VEXAPLOT_LAYER_platform common hardware dos pc)
set(VEXAPLOT_LAYER_state common hardware plane platform)
set(VEXAPLOT_LAYER_render common hardware kernel plane platform state)
set(VEXAPLOT_LAYER_display common hardware kernel plane platform state)
set(VEXAPLOT_LAYER_picture common hardware plane platform state display)
set(VEXAPLOT_LAYER_app common hardware kernel plane platform state render display picture)
set(VEXAPLOT_LAYER_export common hardware kernel deep plane dos)
set(VEXAPLOT_LAYER_capture common hardware kernel plane pc)
set(VEXAPLOT_LAYER_host common hardware plane pc platform state render app capture)
set(VEXAPLOT_LAYER_window common hardware plane pc host export capture)
set(VEXAPLOT_LAYER_web common hardware plane pc host export capture)
set(VEXAPLOT_LAYER_cli common hardware kernel deep plane dos picture export host window)
set(VEXAPLOT_LAYERS common hardware kernel plane deep dos pc platform state render display picture app
    export capture host window web cli)
