// Bus hosts for the adapters' tests: each turns the example core's board port (one transfer at a
// time) into an Avalon-MM or a Wishbone master that keeps several transfers in flight. A read of
// boot memory fills its 16-byte line from the word asked for to the line's end (an Avalon burst,
// pipelined Avalon reads, or pipelined Wishbone requests), from which the reads of those words
// are answered at once; other reads and writes go one at a time. (Not from the line's start: the
// board takes a read of the exception loop for the core's arrival there.) A request the core withdraws before its answer (the join
// lets a load overtake a fetch) is finished on the bus and its answer dropped.
`timescale 1ns / 1ps

// The host's side facing the core, shared by both: what it asked for, the line buffer.
module line_buffer (
    input clk,
    input rst,
    input c_req,
    input c_we,
    input [31:0] c_addr,
    input fill_start,  // a fill of the line of fill_base begins
    input [31:0] fill_base,
    input fill_we,  // its word fill_k arrives
    input [1:0] fill_k,
    input [31:0] fill_word,
    output boot_read,  // a read of boot memory, which a line can answer
    output hit,
    output [31:0] word
);
  reg [31:0] line[0:3];
  reg [27:0] tag;
  reg [3:0] valid;
  wire [31:0] phys = {3'b000, c_addr[28:0]};
  assign boot_read = c_req && !c_we && c_addr[31:30] == 2'b10 && phys >= 32'h1FC00000;
  assign hit = boot_read && valid[c_addr[3:2]] && tag == c_addr[31:4];
  assign word = line[c_addr[3:2]];
  always @(posedge clk)
    if (rst || fill_start) begin
      valid <= 0;
      tag <= fill_base[31:4];
    end else if (fill_we) begin
      line[fill_k] <= fill_word;
      valid[fill_k] <= 1;
    end
endmodule

module avalon_host #(
    parameter BURST = 1  // 1: a line is one burst of four; 0: four pipelined reads
) (
    input clk,
    input rst,
    input c_req,
    input c_we,
    input [3:0] c_be,
    input [31:0] c_addr,
    input [31:0] c_wdata,
    output c_ack,
    output [31:0] c_rdata,
    output [31:0] av_address,
    output av_read,
    output av_write,
    output [3:0] av_byteenable,
    output [31:0] av_writedata,
    output [3:0] av_burstcount,
    input av_waitrequest,
    input [31:0] av_readdata,
    input av_readdatavalid
);
  localparam [1:0] IDLE = 0, FILL = 1, READ = 2, WRITE = 3;
  reg [1:0] state;
  reg [31:0] at, data;
  reg [3:0] bytes;
  reg [2:0] issued, received;
  wire boot_read, hit;
  wire [31:0] word;
  wire [2:0] words = 3'd4 - {1'b0, at[3:2]};  // of a fill
  wire filled = state == FILL && av_readdatavalid && received == words - 1;
  line_buffer buffer (
      .clk(clk),
      .rst(rst),
      .c_req(c_req),
      .c_we(c_we),
      .c_addr(c_addr),
      .fill_start(state == IDLE && c_req && !hit && boot_read),
      .fill_base(c_addr),
      .fill_we(state == FILL && av_readdatavalid),
      .fill_k(at[3:2] + received[1:0]),
      .fill_word(av_readdata),
      .boot_read(boot_read),
      .hit(hit),
      .word(word)
  );
  wire same = c_req && c_addr[31:2] == at[31:2] && c_we == (state == WRITE);
  assign av_read = (state == FILL && issued < (BURST ? 1 : words)) || (state == READ && issued == 0);
  assign av_write = state == WRITE;
  assign av_address = state == FILL && !BURST ? at + {issued[1:0], 2'b00} : at;
  assign av_burstcount = state == FILL && BURST ? {1'b0, words} : 4'd1;
  assign av_byteenable = state == FILL ? 4'hf : bytes;
  assign av_writedata = data;
  assign c_ack = hit || (state == READ && av_readdatavalid && same) ||
      (state == WRITE && !av_waitrequest);
  assign c_rdata = hit ? word : av_readdata;
  always @(posedge clk)
    if (rst) state <= IDLE;
    else
      case (state)
        IDLE:
        if (c_req && !hit) begin
          at <= c_addr;
          data <= c_wdata;
          bytes <= c_be;
          issued <= 0;
          received <= 0;
          state <= boot_read ? FILL : c_we ? WRITE : READ;
        end
        FILL: begin
          if (av_read && !av_waitrequest) issued <= issued + 1;
          if (av_readdatavalid) received <= received + 1;
          if (filled) state <= IDLE;
        end
        READ: begin
          if (av_read && !av_waitrequest) issued <= 1;
          if (av_readdatavalid) state <= IDLE;
        end
        default: if (!av_waitrequest) state <= IDLE;
      endcase
endmodule

module wishbone_host (
    input clk,
    input rst,
    input c_req,
    input c_we,
    input [3:0] c_be,
    input [31:0] c_addr,
    input [31:0] c_wdata,
    output c_ack,
    output [31:0] c_rdata,
    output wb_cyc,
    output wb_stb,
    output wb_we,
    output [3:0] wb_sel,
    output [31:0] wb_adr,
    output [31:0] wb_dat_w,
    input wb_stall,
    input wb_ack,
    input [31:0] wb_dat_r
);
  localparam [1:0] IDLE = 0, FILL = 1, ONE = 2;
  reg [1:0] state;
  reg [31:0] at, data;
  reg [3:0] bytes;
  reg write;
  reg [2:0] issued, received;
  wire boot_read, hit;
  wire [31:0] word;
  wire [2:0] words = 3'd4 - {1'b0, at[3:2]};  // of a fill
  wire filled = state == FILL && wb_ack && received == words - 1;
  line_buffer buffer (
      .clk(clk),
      .rst(rst),
      .c_req(c_req),
      .c_we(c_we),
      .c_addr(c_addr),
      .fill_start(state == IDLE && c_req && !hit && boot_read),
      .fill_base(c_addr),
      .fill_we(state == FILL && wb_ack),
      .fill_k(at[3:2] + received[1:0]),
      .fill_word(wb_dat_r),
      .boot_read(boot_read),
      .hit(hit),
      .word(word)
  );
  wire same = c_req && c_addr[31:2] == at[31:2] && c_we == write;
  assign wb_cyc = state != IDLE;
  assign wb_stb = state == FILL ? issued < words : state == ONE && issued == 0;
  assign wb_we = state == ONE && write;
  assign wb_sel = state == FILL ? 4'hf : bytes;
  assign wb_adr = state == FILL ? at + {issued[1:0], 2'b00} : at;
  assign wb_dat_w = data;
  assign c_ack = hit || (state == ONE && wb_ack && same);
  assign c_rdata = hit ? word : wb_dat_r;
  always @(posedge clk)
    if (rst) state <= IDLE;
    else
      case (state)
        IDLE:
        if (c_req && !hit) begin
          at <= c_addr;
          data <= c_wdata;
          bytes <= c_be;
          write <= c_we;
          issued <= 0;
          received <= 0;
          state <= boot_read ? FILL : ONE;
        end
        FILL: begin
          if (wb_stb && !wb_stall) issued <= issued + 1;
          if (wb_ack) received <= received + 1;
          if (filled) state <= IDLE;
        end
        default: begin
          if (wb_stb && !wb_stall) issued <= 1;
          if (wb_ack) state <= IDLE;
        end
      endcase
endmodule
