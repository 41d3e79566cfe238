/* A C caller of librumo: plays 32-28 19-23 on board "7", takes 19-23 back and prints the game's PDN; then a game
 * from a FEN with black to move on board "8". Built against the header alone, it shows that rumo.h and the
 * library serve a plain C program. */
#include <stdio.h>
#include <stdlib.h>

#include "rumo.h"

int main(void) {
    const char* start = "BBBBBBBBBBBBBBBBBBBB__________PPPPPPPPPPPPPPPPPPPP";
    void* map = create_rumo_game_map();
    if (map == NULL) return 1;
    reset_game(map, "7", start, 12.5, "1:30:00", "1:30:00", "round", "white", "black", false);
    /* Squares 32, 28, 19 and 23 have the codes "I", "M", "V" and "R". */
    update_game_events(map, "7", "I_", 20, "1:29:52", "1:30:00");
    update_game_events(map, "7", "I_MP", 21, "1:29:50", "1:30:00");
    update_game_events(map, "7", "I_MPV_RB", 30, "1:29:50", "1:29:40");

    char pdn[4096];
    int complete = 0;
    int length = reconstruct_game(map, "7", 40, (int)sizeof pdn, pdn, &complete);
    /* Black puts the man back on 19: the move is withdrawn. */
    update_game_events(map, "7", "I_MPV_RBR_VB", 45, "1:29:50", "1:29:38");
    length = reconstruct_game(map, "7", 50, (int)sizeof pdn, pdn, &complete);
    if (length < 0 || length >= (int)sizeof pdn) return 1;
    fwrite(pdn, 1, (size_t)length, stdout);
    printf("\ncomplete %d\n", complete);

    /* Board "8" begins with black to move: 19-23, then white's 32-28. */
    reset_game_fen(map, "8", "B:W32,33:B18,19", 60, "0:10:00", "0:10:00", "round", "white", "black", false);
    update_game_events(map, "8", "V_", 61, "0:10:00", "0:09:59");
    update_game_events(map, "8", "V_RB", 62, "0:10:00", "0:09:58");
    update_game_events(map, "8", "V_RBI_", 70, "0:09:52", "0:09:58");
    update_game_events(map, "8", "V_RBI_MP", 71, "0:09:51", "0:09:58");
    length = reconstruct_game(map, "8", 80, (int)sizeof pdn, pdn, &complete);
    destroy_rumo_game_map(map);
    if (length < 0 || length >= (int)sizeof pdn) return 1;
    fwrite(pdn, 1, (size_t)length, stdout);
    printf("\ncomplete %d\n", complete);
    return EXIT_SUCCESS;
}
