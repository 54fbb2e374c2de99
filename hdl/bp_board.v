// Board model for the boot image: boot memory loaded from image.hex, 1 MiB of RAM, the six board
// registers, one line per board access as `bootprobe run` prints it, and the end of the run.
//
// The port (one transfer at a time; see README "The Verilog kit"):
//   req    the core asks for a transfer; addr, we, be and wdata are valid with it
//   we     1 a write, 0 a read (a fetch or a load)
//   be     the bytes of the word written (bit i: wdata[8i+7:8i] to the byte at word address + i);
//          on a read the bytes the core will use (the whole word is returned all the same)
//   addr   the virtual address: kseg0 and kseg1 map onto physical memory by clearing the top
//          three bits, the board page is decoded at its own address BOARD_BASE. With PHYSICAL
//          set, the physical address of a core that translates its own: boot memory at
//          0x1FC00000, RAM at 0, the board page at BOARD_PHYSICAL (printed at BOARD_BASE)
//   ack    the transfer completes at this rising edge; rdata is valid while ack is high
// Nothing happens on the board before the edge that completes a transfer, so a core may change
// or withdraw a request that has not been acknowledged. req, addr, we, be and wdata must not
// depend on ack or rdata in the same cycle (with WAIT 0, ack follows req within the cycle).
`timescale 1ns / 1ps

module bp_board #(
    parameter [31:0] BOARD_BASE = 32'hFFFFF000,  // the page of the six board registers
    parameter PHYSICAL = 0,  // 1: addr is physical
    parameter [31:0] BOARD_PHYSICAL = {3'b000, BOARD_BASE[28:0]},  // the page's physical address
    parameter BOOT_LOG2 = 22,  // boot memory at physical 0x1FC00000: 4 MiB, of which image.hex fills the start
    parameter RAM_LOG2 = 20,  // RAM at physical 0: 1 MiB, zero at reset
    parameter [31:0] SWITCH = 32'd1,  // the word the fast-run switch reads (+switch=HEX)
    parameter [31:0] CYCLES = 32'd5000000,  // the cycle limit (+cycles=N; 0 for none)
    parameter [31:0] WAIT = 32'd0,  // cycles a transfer waits for its ack (+wait=N)
    parameter [31:0] DRAIN = 32'd32,  // cycles run after the end, for the core to retire what it has
    parameter IMAGE = "image.hex"  // +image=FILE
) (
    input clk,
    input rst,
    input req,
    input we,
    input [3:0] be,
    input [31:0] addr,
    input [31:0] wdata,
    output ack,
    output [31:0] rdata,
    output reg done,  // the run has ended and the drain cycles are over
    output reg [1:0] status  // 0 pass, 1 fail, 2 no verdict, 3 no image; final at done
);
  localparam [31:0] BOOT_PHYS = 32'h1FC00000;
  localparam [31:0] EXCEPTION_LOOP = 32'h1FC00380;  // physical address of the loop at 0xBFC00380

  // What ended the run.
  localparam [2:0] RUNNING = 3'd0, FINISH = 3'd1, EXCEPTION = 3'd2, BUS_ERROR = 3'd3, LIMIT = 3'd4;

  reg [31:0] boot[0:(1 << (BOOT_LOG2 - 2)) - 1];
  reg [31:0] ram[0:(1 << (RAM_LOG2 - 2)) - 1];

  reg [31:0] switch_value, cycle_limit, wait_cycles;
  reg [8*256-1:0] image_file;

  // Address decoding.
  wire [31:0] phys = PHYSICAL ? addr : {3'b000, addr[28:0]};
  wire [11:0] offset = {addr[11:2], 2'b00};
  wire board_sel = addr[31:12] == (PHYSICAL ? BOARD_PHYSICAL[31:12] : BOARD_BASE[31:12]);
  wire unmapped = PHYSICAL ? addr[31:29] == 3'b000 : addr[31:30] == 2'b10;  // kseg0 and kseg1
  wire [31:0] board_addr = {BOARD_BASE[31:12], offset};  // as the program writes it
  wire ram_sel = !board_sel && unmapped && (phys >> RAM_LOG2) == 0;
  wire boot_sel = !board_sel && unmapped && (phys >> BOOT_LOG2) == (BOOT_PHYS >> BOOT_LOG2);
  wire [RAM_LOG2-3:0] ram_index = phys[RAM_LOG2-1:2];
  wire [BOOT_LOG2-3:0] boot_index = phys[BOOT_LOG2-1:2];

  // The board registers: which one, and whether the access is one the board answers. The
  // written ones take whole words; the switch is read.
  reg [2:0] reg_id;  // 0 indicator, 1 lamp1, 2 lamp2, 3 display, 4 finish, 5 switch, 7 none
  always @(*) begin
    case (offset)
      12'h000: reg_id = 3'd0;
      12'h004: reg_id = 3'd1;
      12'h008: reg_id = 3'd2;
      12'h010: reg_id = 3'd3;
      12'hFF0: reg_id = 3'd4;
      12'hFF4: reg_id = 3'd5;
      default: reg_id = 3'd7;
    endcase
  end
  wire board_ok = board_sel && (we ? reg_id <= 3'd4 && be == 4'b1111 : reg_id == 3'd5);
  wire bus_error = !(board_ok || ram_sel || (boot_sel && !we));

  // Wait states: a request is answered once it has been up for wait_cycles cycles.
  reg [31:0] waited;
  assign ack = req && waited >= wait_cycles;
  always @(posedge clk)
    if (rst || !req || ack) waited <= 0;
    else waited <= waited + 1;

  assign rdata = board_ok ? switch_value : ram_sel ? ram[ram_index] : boot_sel ? boot[boot_index] : 32'h0;
  wire fire = req && ack && !rst;

  always @(posedge clk)
    if (fire && we && ram_sel) begin
      if (be[0]) ram[ram_index][7:0] <= wdata[7:0];
      if (be[1]) ram[ram_index][15:8] <= wdata[15:8];
      if (be[2]) ram[ram_index][23:16] <= wdata[23:16];
      if (be[3]) ram[ram_index][31:24] <= wdata[31:24];
    end

  // The run: what the board was told, how it ended.
  reg [31:0] cycle, lamp1, lamp2, finish, display, routines, drain;
  reg first_display, finished;
  reg [2:0] ended;

  // Ends the simulation with its exit status: under Verilator sim_main.cpp returns `status`;
  // Icarus Verilog's vvp exits 0 after $finish and 1 after $fatal.
  task stop(input [1:0] code);
    begin
      status = code;
`ifdef VERILATOR
      $finish;
`else
      if (code == 2'd0) $finish;
      else $fatal(1, "board: status %0d (1 fail, 2 no verdict, 3 no image)", code);
`endif
    end
  endtask

  integer fd, words, i;
  reg [31:0] word;
  reg bad;
  initial begin
    done = 0;
    status = 2'd2;
    if (!$value$plusargs("switch=%h", switch_value)) switch_value = SWITCH;
    if (!$value$plusargs("cycles=%d", cycle_limit)) cycle_limit = CYCLES;
    if (!$value$plusargs("wait=%d", wait_cycles)) wait_cycles = WAIT;
    if (!$value$plusargs("image=%s", image_file)) $sformat(image_file, "%0s", IMAGE);
    for (i = 0; i < (1 << (RAM_LOG2 - 2)); i = i + 1) ram[i] = 32'h0;
    for (i = 0; i < (1 << (BOOT_LOG2 - 2)); i = i + 1) boot[i] = 32'h0;
    // Counted first, so that $readmemh is given the range the file fills.
    words = 0;
    bad = 0;
    fd = $fopen(image_file, "r");
    if (fd == 0) begin
      $display("board: cannot open %0s", image_file);
      stop(2'd3);
    end else begin
      while (!bad && !$feof(fd)) begin
        if ($fscanf(fd, "%h\n", word) == 1) words = words + 1;
        else bad = 1;
      end
      $fclose(fd);
      if (bad) begin
        $display("board: %0s: not a hex word at line %0d", image_file, words + 1);
        stop(2'd3);
      end else if (words == 0 || words > (1 << (BOOT_LOG2 - 2))) begin
        $display("board: %0s: %0d words, boot memory holds 1 to %0d", image_file, words,
                 1 << (BOOT_LOG2 - 2));
        stop(2'd3);
      end else begin
        $readmemh(image_file, boot, 0, words - 1);
      end
    end
  end

  // One board access in the form of `bootprobe run`: "write lamp2      0xfffff008 0x00000002".
  task print_access;
    reg [8*10-1:0] name;
    begin
      case (reg_id)
        3'd0: name = "indicator ";
        3'd1: name = "lamp1     ";
        3'd2: name = "lamp2     ";
        3'd3: name = "display   ";
        3'd4: name = "finish    ";
        default: name = "switch    ";
      endcase
      if (we) $display("write %s 0x%h 0x%h", name, board_addr, wdata);
      else $display("read  %s 0x%h 0x%h", name, board_addr, switch_value);
    end
  endtask

  // Pass or fail needs the finish register written 0xFF, and the lamps both 1 or both 2.
  task print_verdict;
    reg [1:0] v;
    begin
      v = 2'd2;
      if (finished && finish == 32'hFF && lamp1 == 32'd1 && lamp2 == 32'd1) v = 2'd0;
      if (finished && finish == 32'hFF && lamp1 == 32'd2 && lamp2 == 32'd2) v = 2'd1;
      status = v;
      case (v)
        2'd0: $write("verdict: pass");
        2'd1: $write("verdict: fail");
        default: $write("verdict: none");
      endcase
      $write("  passed %0d/%0d  cycles %0d  end ", display[23:0], routines, cycle);
      case (ended)
        FINISH: $display("finish");
        EXCEPTION: $display("exception-loop");
        BUS_ERROR: $display("bus-error");
        default: $display("limit");
      endcase
    end
  endtask

  always @(posedge clk) begin
    if (rst) begin
      cycle <= 0;
      lamp1 <= 0;
      lamp2 <= 0;
      finish <= 0;
      display <= 0;
      routines <= 0;
      first_display <= 1;
      finished <= 0;
      ended <= RUNNING;
      drain <= 0;
    end else if (ended == RUNNING) begin
      cycle <= cycle + 1;
      if (fire && bus_error) begin
        $display("bus error: %0s at 0x%h", we ? "write" : "read", addr);
        ended <= BUS_ERROR;
      end else if (fire && board_ok) begin
        print_access;
        if (we) begin
          case (reg_id)
            3'd1: lamp1 <= wdata;
            3'd2: lamp2 <= wdata;
            3'd3: begin
              // Each display word is a routine's result, but for the start-up's first zero.
              display <= wdata;
              if (!(first_display && wdata == 0)) routines <= routines + 1;
              first_display <= 0;
            end
            3'd4: begin
              finish <= wdata;
              finished <= 1;
              ended <= FINISH;
            end
            default: ;
          endcase
        end
      end else if (fire && !we && phys == EXCEPTION_LOOP) begin
        $display("exception loop: read at 0x%h", addr);
        ended <= EXCEPTION;
      end else if (cycle_limit != 0 && cycle + 1 >= cycle_limit) begin
        $display("stopped at the cycle limit, %0d cycles", cycle + 1);
        ended <= LIMIT;
      end
    end else if (drain < DRAIN) begin
      if (drain == 0) print_verdict;
      drain <= drain + 1;
    end else if (!done) begin
      done <= 1;  // one cycle for the trace tap to flush before the end
    end else begin
      stop(status);
    end
  end
endmodule
